#!/usr/bin/env bash
# Runs kavo-launchbench under Wine over a small folder drive K: (a walked tree of 2,000
# files), with the build service installed for the run and removed after it.
#   bench/kavo-launchbench.sh [WIN32_BUILD_DIR]     (default: out/win32)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/out/win32}
bin=$build/bin
export KAVO_WINEPREFIX=${KAVO_WINEPREFIX:-$build/wineprefix}
run=$src/tools/wine-run.sh
work=$(mktemp -d)
cleanup() {
    "$run" "$bin/Kavo_Srv.exe" uninstall >/dev/null 2>&1 || true
    rm -f "$KAVO_WINEPREFIX/dosdevices/k:" "$KAVO_WINEPREFIX/dosdevices/k::"
    rm -rf "$work"
}
trap cleanup EXIT
"$run" --setup
mkdir -p "$work/tree" "$work/db"
for d in $(seq 1 40); do
    mkdir -p "$work/tree/folder$d"
    for f in $(seq 1 50); do : > "$work/tree/folder$d/file$f.txt"; done
done
python3 "$src/tools/make-fat-device.py" "$work/k.img"
ln -sfn "$work/tree" "$KAVO_WINEPREFIX/dosdevices/k:"
ln -sfn "$work/k.img" "$KAVO_WINEPREFIX/dosdevices/k::"
"$run" "$bin/Kavo_Srv.exe" install >/dev/null
winpath() { echo "Z:$1" | tr / '\\'; }
"$run" "$bin/kavo-launchbench.exe" "$(winpath "$bin/kavo.exe")" "$(winpath "$work/db")\\" K \
    --service --runs ${KAVO_LAUNCHBENCH_RUNS:-5} 2>/dev/null

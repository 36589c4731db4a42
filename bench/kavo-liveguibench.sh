#!/usr/bin/env bash
# kavo-liveguibench.sh DBDIR [BURST]: the live index under Wine, over the database of DBDIR
# (for example the 7.3-million-path corpus written by `kavo-searchbench --build LIST DBDIR`,
# or an empty folder for a small database). A folder drive K: (a handful of files) is mapped
# in the prefix and built into a copy of that database; the window then searches for files
# that the test driver creates on K: one by one (the time from each file to its row: median,
# p90, max) and then in a burst of BURST files (default 10,000): the time from the last file
# to the last row, the longest UI-thread stall in each phase, keystroke to "Found" after it.
# Wine's folder watcher reports the watched folder itself only, so the files go to K:\.
# Needs the win32 build (cmake --preset win32 && cmake --build --preset win32).
set -euo pipefail
db=${1:?usage: kavo-liveguibench.sh DBDIR [BURST]}
burst=${2:-10000}
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$root/out/win32/bin
export KAVO_WINEPREFIX=${KAVO_WINEPREFIX:-$root/out/win32/wineprefix}
work=$(mktemp -d /tmp/kavo-liveguibench.XXXXXX)
cleanup() {
    rm -f "$KAVO_WINEPREFIX/dosdevices/k:" "$KAVO_WINEPREFIX/dosdevices/k::"
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/db" "$work/k/docs"
if [ -f "$db/kavo.frs" ]; then
    cp "$db/kavo.frs" "$db/kavo.nrs" "$work/db/"
fi
for i in 1 2 3 4 5 6 7 8; do echo "$i" > "$work/k/docs/note$i.txt"; done
winpath() { echo "Z:$(realpath "$1" | tr / '\\')"; }
"$root/tools/wine-run.sh" --setup
python3 "$root/tools/make-fat-device.py" "$work/k.img"
ln -sfn "$work/k" "$KAVO_WINEPREFIX/dosdevices/k:"
ln -sfn "$work/k.img" "$KAVO_WINEPREFIX/dosdevices/k::"
states=""
for l in A B C D E F G H I J K L M N O P Q R S T U V W X Y Z; do
    [ "$l" = K ] && states="${states}K1" || states="${states}${l}0"
done
printf '[Options]\r\nVolumeStates=%s\r\n' "$states" > "$work/db/kavo.ini"
"$root/tools/wine-run.sh" "$bin/kavo.exe" --dbdir "$(winpath "$work/db")" build K >/dev/null
echo "load_average=$(cut -d' ' -f1-3 /proc/loadavg)"
"$root/tools/wine-run.sh" "$bin/kavo-guidriver.exe" livebench "$(winpath "$bin/kavo.exe")" \
    "$(winpath "$work/db")" K "$burst" | tr -d '\r'
echo "load_average=$(cut -d' ' -f1-3 /proc/loadavg)"

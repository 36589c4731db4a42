#!/usr/bin/env bash
# KvView's preview times under Wine: a 10 MB text file, a folder of 10,000 items, a
# 4,000 x 3,000 image and a file shown by a lister plugin, from UM_PREVIEW_RELOAD to the
# preview painted; then KvView's memory after previewing a 1 GB text file.
#   bench/kvview-bench.sh [WIN32_BUILD_DIR]     (default out/win32; needs its bin/ programs)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/out/win32}
export KAVO_WINEPREFIX=${KAVO_WINEPREFIX:-$build/wineprefix}
run="$here/tools/wine-run.sh"
work=$(mktemp -d /tmp/kvview-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
win() { echo "Z:${1//\//\\}"; }

# The plugin run needs the build without the elevation rule: every process is elevated
# under Wine (see tests/e2e/kvview_e2e_test.cpp).
mkdir -p "$work/app/.kavo" "$work/app/lister/p" "$work/folder"
cp "$build/bin/kvview_test_unelevated.exe" "$work/app/KvView.exe"
cp "$build/bin/test_lister.wlx" "$work/app/lister/p/bench.wlx"
printf 'EXT="PLUG"' > "$work/app/lister/p/bench.wlx.detect"
python3 - "$work" <<'PY'
import os, sys
w = sys.argv[1]
line = b"The quick brown fox jumps over the lazy dog, again and again, line %07d\r\n"
with open(f"{w}/text10mb.txt", "wb") as f:
    n = 0
    while f.tell() < 10_000_000:
        f.write(line % n); n += 1
with open(f"{w}/small.txt", "wb") as f:
    f.write(b"small\n")
with open(f"{w}/shown.plug", "wb") as f:
    f.write(b"for the plugin\n")
for i in range(10000):
    open(f"{w}/folder/item{i:05d}.dat", "wb").close()
# 4000 x 3000, 24-bit BMP (the view decodes it at the window size).
import struct
wd, ht = 4000, 3000
row = bytes((x * 255 // wd) for x in range(wd) for _ in range(3))
hdr = struct.pack('<2sIHHI', b'BM', 54 + len(row) * ht, 0, 0, 54) + \
      struct.pack('<IiiHHIIiiII', 40, wd, ht, 1, 24, 0, len(row) * ht, 2835, 2835, 0, 0)
with open(f"{w}/image4000x3000.bmp", "wb") as f:
    f.write(hdr)
    for _ in range(ht):
        f.write(row)
with open(f"{w}/text1gb.txt", "wb") as f:
    block = b"".join(line % i for i in range(100000))
    while f.tell() < 1 << 30:
        f.write(block)
PY
"$run" "$work/app/KvView.exe" "$(win "$work/small.txt")" &
viewer=$!
for _ in $(seq 1 100); do
    "$run" "$build/bin/kvview_driver.exe" wait-title small.txt 200 >/dev/null 2>&1 && break
done
ini=$(win "$work/app/.kavo/kavo.ini")
"$run" "$build/bin/kvview_bench.exe" "$ini" "$(win "$work/small.txt")" \
    "text 10 MB=$(win "$work/text10mb.txt")" \
    "folder of 10,000 items=$(win "$work/folder")" \
    "image 4000x3000=$(win "$work/image4000x3000.bmp")" \
    "plugin=$(win "$work/shown.plug")" \
    "text 1 GB=$(win "$work/text1gb.txt")"
"$run" "$build/bin/kvview_driver.exe" close >/dev/null 2>&1 || true
wait "$viewer" || true

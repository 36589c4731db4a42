#!/usr/bin/env bash
# Runs kavo-shellbench under Wine (the 32-bit program in its own process):
#   1. the result list's context menu built for 1, 100 and 10,000 selected files (in 10
#      folders of 1,000), with the part that parses the paths;
#   2. the drag data of 100,000 files in 100 folders: made, its file drop list read, and its
#      item id lists read once (they are made when a drop target first asks);
#   3. the thumbnail loader's rows per second over 200 bitmaps and 200 text files, at 48
#      and 96 pixels.
# Prints the load average before and after, since the machine may be shared.
#   bench/kavo-shellbench.sh [WIN32_BUILD_DIR]     (default: out/win32; needs the target
#   kavo-shellbench built there)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/out/win32}
export KAVO_WINEPREFIX=${KAVO_WINEPREFIX:-$build/wineprefix}
run=$src/tools/wine-run.sh
work=$(mktemp -d /tmp/kavo-shellbench.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$run" --setup
python3 - "$work" <<'PY'
import os, struct, sys
work = sys.argv[1]
many = os.path.join(work, "many")
for d in range(100):
    sub = os.path.join(many, "d%03d" % d)
    os.makedirs(sub)
    for i in range(1000):
        open(os.path.join(sub, "f%06d.txt" % (d * 1000 + i)), "wb").close()
menu = os.path.join(work, "menu")
for d in range(10):
    sub = os.path.join(menu, "d%03d" % d)
    os.makedirs(sub)
    for i in range(1000):
        open(os.path.join(sub, "f%06d.txt" % (d * 1000 + i)), "wb").close()
thumbs = os.path.join(work, "thumbs")
os.makedirs(thumbs)
w, h = 160, 120
stride = (w * 3 + 3) // 4 * 4
for i in range(200):
    pixels = bytes(((x * 7 + i) & 0xFF) for x in range(stride)) * h
    head = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(os.path.join(thumbs, "f%06d.bmp" % i), "wb") as f:
        f.write(head + info + pixels)
    with open(os.path.join(thumbs, "f%06d.txt" % (1000 + i)), "wb") as f:
        f.write(b"text")
PY
winpath() { echo "Z:$1" | tr / '\\'; }
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
bench=$build/bin/kavo-shellbench.exe
"$run" "$bench" menu "$(winpath "$work/menu")" 2>/dev/null
"$run" "$bench" drag "$(winpath "$work/many")" 100000 2>/dev/null
for size in 48 96; do
    "$run" "$bench" thumbs "$(winpath "$work/thumbs")" "$size" 2>/dev/null
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

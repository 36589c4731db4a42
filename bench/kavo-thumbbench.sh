#!/usr/bin/env bash
# kavo-thumbbench.sh [SECONDS]: /thumb.png served by the 32-bit kavo.exe web under Wine, and
# whether thumbnails stall searches: a drive K: (a walked folder of 400 bitmaps and 20,000
# other files) is built, then served on loopback and measured with wrk:
#   1. /query.json?q=f01 alone, 2 connections: requests/s and latency percentiles;
#   2. /thumb.png of the 400 bitmaps in turn, 4 connections: thumbnails per second;
#   3. both at once: the thumbnails' rate and the searches' percentiles beside them (the
#      thumbnails have a worker of their own, so p99 of the searches should not grow much).
# Prints the load average before and after. Needs out/win32 (kavo.exe).
set -euo pipefail
secs=${1:-10}
src=$(cd "$(dirname "$0")/.." && pwd)
build=$src/out/win32
export KAVO_WINEPREFIX=${KAVO_WINEPREFIX:-$build/wineprefix}
run=$src/tools/wine-run.sh
work=$(mktemp -d /tmp/kavo-thumbbench.XXXXXX)
server_pid=
cleanup() {
    if [ -n "$server_pid" ]; then
        echo x >&8 || true
        for _ in $(seq 1 50); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
        kill "$server_pid" 2>/dev/null || true
    fi
    rm -f "$KAVO_WINEPREFIX/dosdevices/k:" "$KAVO_WINEPREFIX/dosdevices/k::"
    rm -rf "$work"
}
trap cleanup EXIT
"$run" --setup
python3 - "$work/tree" <<'PY'
import os, struct, sys
root = sys.argv[1]
img = os.path.join(root, "img")
os.makedirs(img)
w, h = 320, 240
stride = (w * 3 + 3) // 4 * 4
for i in range(400):
    pixels = bytes(((x * 5 + i * 3) & 0xFF) for x in range(stride)) * h
    head = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(os.path.join(img, "i%06d.bmp" % i), "wb") as f:
        f.write(head + info + pixels)
for d in range(100):
    sub = os.path.join(root, "docs%03d" % d)
    os.makedirs(sub)
    for i in range(200):
        open(os.path.join(sub, "f%06d.txt" % (d * 200 + i)), "wb").close()
PY
python3 "$src/tools/make-fat-device.py" "$work/k.img"
ln -sfn "$work/tree" "$KAVO_WINEPREFIX/dosdevices/k:"
ln -sfn "$work/k.img" "$KAVO_WINEPREFIX/dosdevices/k::"
mkdir -p "$work/db"
db="Z:$(echo "$work/db" | tr / '\\')"
"$run" "$build/bin/kavo.exe" --dbdir "$db" build K > /dev/null
mkfifo "$work/in"
"$run" "$build/bin/kavo.exe" --dbdir "$db" web --ip 127.0.0.1 --port 0 < "$work/in" > "$work/out" 2>&1 &
server_pid=$!
exec 8>"$work/in"
for _ in $(seq 1 600); do grep -q "Press any key" "$work/out" && break; sleep 0.1; done
port=$(sed -n 's/.*started at [0-9.]*:\([0-9]*\)\..*/\1/p' "$work/out")
[ -n "$port" ] || { cat "$work/out"; exit 1; }
url="http://127.0.0.1:$port"
curl -s -o /dev/null -w "first search (loads the database): %{time_total} s\n" "$url/query.json?q=f01"
curl -s -o "$work/t.png" -w "first thumbnail: %{http_code} %{content_type} %{size_download} bytes, %{time_total} s\n" \
    "$url/thumb.png?file=K:/img/i000000.bmp"
cat > "$work/thumbs.lua" <<'LUA'
local n = 0
request = function()
    n = n + 1
    return wrk.format("GET", string.format("/thumb.png?file=K:/img/i%06d.bmp", n % 400))
end
LUA
show() { grep -E "Requests/sec|Latency  |50%|90%|99%|requests in|Non-2xx|Socket errors" "$1"; }
# Warm up both (the first requests load the shell's handlers and page in the database).
wrk -t1 -c2 -d3s "$url/query.json?q=f01" > /dev/null
wrk -t1 -c4 -d3s -s "$work/thumbs.lua" "$url" > /dev/null
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== /query.json?q=f01 alone, 2 connections"
wrk -t1 -c2 -d"${secs}s" --latency "$url/query.json?q=f01" > "$work/q1"
show "$work/q1"
echo "== /thumb.png alone, 4 connections"
wrk -t1 -c4 -d"${secs}s" --latency -s "$work/thumbs.lua" "$url" > "$work/t1"
show "$work/t1"
echo "== both at once: thumbnails (4 connections) and /query.json (2 connections)"
wrk -t1 -c4 -d"$((secs + 2))s" --latency -s "$work/thumbs.lua" "$url" > "$work/t2" &
thumbs_pid=$!
sleep 1
wrk -t1 -c2 -d"${secs}s" --latency "$url/query.json?q=f01" > "$work/q2"
wait "$thumbs_pid"
echo "-- thumbnails"
show "$work/t2"
echo "-- searches beside them"
show "$work/q2"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

#!/usr/bin/env bash
# kavo-webbench.sh DBDIR [SECONDS]: serves the database of DBDIR with the optimised native
# kavo web on loopback and measures it with wrk:
#   1. the search alone (kavo-searchbench, inline engine, median of 15 runs) for "report";
#   2. /query.json?q=report with 1 and 10 connections: requests/s and latency percentiles;
#   3. /other (no search) with 1 connection: the server's own time per request;
#   4. the same /query.json load while another client holds 1,000 idle connections;
#   5. the latency of a fourth client's page and /query.json?q=report (p50/p90/p99) while
#      three clients pipeline a six-key sort over every record;
#   6. the server's memory (VmRSS, VmHWM) while 1,000 connections each send a 1 MiB body
#      slowly, and while 1,000 send heads that never end.
# The database files are hard-linked into a scratch folder so that the settings file the
# service writes does not touch DBDIR. Needs out/native-release (cmake --preset
# native-release && cmake --build --preset native-release --target kavo kavo-searchbench).
set -euo pipefail
db=${1:?usage: kavo-webbench.sh DBDIR [SECONDS]}
secs=${2:-10}
# The fourth client's run: long enough for the slow sorts to be answered now and then.
slow_secs=${KAVO_WEBBENCH_SLOW_SECONDS:-40}
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$root/out/native-release/bin
work=$(mktemp -d /tmp/kavo-webbench.XXXXXX)
server_pid=
holder_pid=
cleanup() {
    [ -n "$holder_pid" ] && kill "$holder_pid" 2>/dev/null || true
    if [ -n "$server_pid" ]; then
        echo x >&8 || true
        for _ in $(seq 1 50); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
        kill "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/db"
ln "$db/kavo.frs" "$db/kavo.nrs" "$work/db/" 2>/dev/null || cp "$db/kavo.frs" "$db/kavo.nrs" "$work/db/"
[ -f "$db/kavo.hid" ] && cp "$db/kavo.hid" "$work/db/"

echo "== search alone (inline engine)"
printf 'report\n' > "$work/q.txt"
"$bin/kavo-searchbench" "$work/db" "$work/q.txt" 15 | tail -n 3

mkfifo "$work/in"
"$bin/kavo" --dbdir "$work/db" web --ip 127.0.0.1 --port 0 < "$work/in" > "$work/out" 2>&1 &
server_pid=$!
exec 8>"$work/in"
for _ in $(seq 1 600); do grep -q "Press any key" "$work/out" && break; sleep 0.1; done
port=$(sed -n 's/.*started at [0-9.]*:\([0-9]*\)\..*/\1/p' "$work/out")
[ -n "$port" ] || { cat "$work/out"; exit 1; }
url="http://127.0.0.1:$port"
echo "== first request (loads the database)"
curl -s -o /dev/null -w "%{time_total} s, %{size_download} bytes\n" "$url/query.json?q=report"
curl -s "$url/query.json?q=report&to=2"; echo

run() {
    echo "== wrk -c$1 $2"
    wrk -t"$(( $1 < 2 ? 1 : 2 ))" -c"$1" -d"${secs}s" --latency "$url$2" |
        grep -E "Requests/sec|Latency  |50%|75%|90%|99%|requests in|Non-2xx|Socket errors"
}
run 1 "/query.json?q=report"
run 10 "/query.json?q=report"
run 1 "/other"

echo "== 1,000 idle connections held by another client"
python3 - "$port" <<'PY' &
import socket, sys, time
socks = []
for _ in range(1000):
    s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
    socks.append(s)
print("holding", len(socks), "idle connections", flush=True)
time.sleep(3600)
PY
holder_pid=$!
sleep 3
run 10 "/query.json?q=report"
kill "$holder_pid" 2>/dev/null || true
wait "$holder_pid" 2>/dev/null || true
holder_pid=

echo "== a fourth client while three clients pipeline a slow sort (searches run off the poll thread)"
python3 - "$port" "$slow_secs" "$server_pid" <<'PY'
import socket, sys, threading, time
port, secs, pid = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
slow = "/query.json?q=/sort:size-date-path-ext-name-hash"
stop = threading.Event()
slow_done = [0]

def read_replies(s, want):
    # Reads `want` whole replies (chunked bodies) from a keep-alive socket.
    buf = b""
    got = 0
    s.settimeout(1.0)
    while got < want and not stop.is_set():
        try:
            data = s.recv(65536)
        except socket.timeout:
            continue
        if not data:
            return got
        buf += data
        while True:
            end = buf.find(b"0\r\n\r\n")
            if end < 0:
                break
            buf = buf[end + 5:]
            got += 1
    return got

def slow_client():
    s = socket.create_connection(("127.0.0.1", port))
    req = ("GET %s HTTP/1.1\r\nHost: x\r\n\r\n" % slow).encode() * 3
    while not stop.is_set():
        s.sendall(req)  # three pipelined at a time
        slow_done[0] += read_replies(s, 3)
    s.close()

threads = [threading.Thread(target=slow_client, daemon=True) for _ in range(3)]
for t in threads:
    t.start()
time.sleep(1.0)  # the slow sorts are under way

def timed(s, path):
    t0 = time.perf_counter()
    s.sendall(("GET %s HTTP/1.1\r\nHost: x\r\n\r\n" % path).encode())
    if read_replies(s, 1) != 1:
        raise SystemExit("the fourth client got no reply")
    return (time.perf_counter() - t0) * 1000.0

lat = {"/?q=report": [], "/query.json?q=report": []}
s = socket.create_connection(("127.0.0.1", port))
end = time.time() + secs
while time.time() < end:
    for path in lat:
        lat[path].append(timed(s, path))
s.close()
stop.set()

def pct(v, p):
    v = sorted(v)
    return v[min(len(v) - 1, int(round(p / 100.0 * (len(v) - 1))))]

for path, v in lat.items():
    print("%-24s n=%d p50=%.1f ms p90=%.1f ms p99=%.1f ms max=%.1f ms" %
          (path, len(v), pct(v, 50), pct(v, 90), pct(v, 99), max(v)))
print("slow sorts answered meanwhile: %d" % slow_done[0])
PY

# A sort that had begun when its client went away runs to its end: wait until the server is
# idle, so that its memory is not counted below.
python3 - "$server_pid" <<'PY'
import sys, time
def cpu():
    f = open("/proc/%s/stat" % sys.argv[1]).read().rsplit(")", 1)[1].split()
    return int(f[11]) + int(f[12])
last = cpu()
for _ in range(120):
    time.sleep(1)
    now = cpu()
    if now - last < 5:
        break
    last = now
PY

echo "== memory: 1,000 connections each sending a 1 MiB body slowly"
python3 - "$port" "$server_pid" <<'PY'
import socket, sys, time
port, pid = int(sys.argv[1]), sys.argv[2]

def rss():
    v = {}
    for line in open("/proc/%s/status" % pid):
        k, _, rest = line.partition(":")
        if k in ("VmRSS", "VmHWM"):
            v[k] = int(rest.split()[0]) // 1024
    return v

before = rss()
print("before:", before, "MB (the loaded database)")
socks = []
for _ in range(1000):
    s = socket.create_connection(("127.0.0.1", port))
    s.setblocking(False)
    socks.append(s)
head = b"POST /query.json HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\n\r\n"
for s in socks:
    s.send(head)
refused = 0
open_ = set(range(len(socks)))
chunk = b"q=" + b"a" * 4094
t_end = time.time() + 20
peak = {}
while time.time() < t_end and open_:
    for i in list(open_):
        try:
            socks[i].send(chunk)
        except (BlockingIOError, InterruptedError):
            pass
        except OSError:
            open_.discard(i)
            refused += 1
    r = rss()
    peak = {k: max(peak.get(k, 0), v) for k, v in r.items()}
    time.sleep(0.1)
print("while sending: peak", peak, "MB (+%d MB);" % (peak["VmRSS"] - before["VmRSS"]),
      "connections refused and closed by the server:", refused, "of", len(socks))
for s in socks:
    s.close()
time.sleep(1)
# The same with heads that never end (no length to refuse them by).
socks = []
for _ in range(1000):
    s = socket.create_connection(("127.0.0.1", port))
    s.setblocking(False)
    socks.append(s)
t_end = time.time() + 10
peak = {}
closed = 0
while time.time() < t_end:
    for s in socks:
        try:
            s.send(b"X-Slow: " + b"a" * 1000 + b"\r\n")
        except (BlockingIOError, InterruptedError):
            pass
        except OSError:
            pass
    r = rss()
    peak = {k: max(peak.get(k, 0), v) for k, v in r.items()}
    time.sleep(0.1)
print("1,000 endless heads: peak", peak, "MB (+%d MB)" % (peak["VmRSS"] - before["VmRSS"]))
for s in socks:
    s.close()
time.sleep(1)
print("after:", rss(), "MB")
PY

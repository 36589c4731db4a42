#!/usr/bin/env bash
# Builds the Windows programs and shows Kavo's main job under Wine, in the project's private
# prefix: it indexes two drives, searches them and serves the web search over the index.
#   U: a real folder tree of this machine (/usr/share/doc), walked folder by folder
#   N: an NTFS volume written by Windows (from ../shared/ntfs), read raw from its MFT
# With arguments, they go to kavo.exe as they are (for example ./run.sh find readme).
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$(nproc)" --target kavo Kavo_Gui kavo-guidriver
export KAVO_WINEPREFIX="$PWD/out/win32/wineprefix"
run=out/run
mkdir -p "$run/db" "$run/ntfs-root"
db="Z:$(realpath "$run/db" | tr / '\\')"
kavo() { ./tools/wine-run.sh out/win32/bin/kavo.exe --dbdir "$db" "$@"; }
./tools/wine-run.sh --setup

if [ $# -gt 0 ]; then
    kavo "$@"
    exit $?
fi

devices="$KAVO_WINEPREFIX/dosdevices"
# The walked drive's raw device is a small FAT volume, so Wine can read a serial number
# and kavo sees that the drive is not NTFS.
./tools/make-fat-device.py "$run/fat.img"
ln -sfn /usr/share/doc "$devices/u:"
ln -sfn "$(realpath "$run/fat.img")" "$devices/u::"
[ -f "$run/charlie.dd" ] || bzip2 -dc ../shared/ntfs/gontfs-charlie/charlie.dd.bz2 > "$run/charlie.dd"
ln -sfn "$(realpath "$run/ntfs-root")" "$devices/n:"
ln -sfn "$(realpath "$run/charlie.dd")" "$devices/n::"

kavo build U
kavo build N
echo "== kavo find copyright (first lines)"
kavo find copyright | head -n 5 || true
echo "== kavo find N:\\ (the NTFS volume)"
kavo find 'N:\' | head -n 20 || true
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
if [ -t 0 ]; then
    echo "== web search: open http://127.0.0.1:$port/ (press a key here to stop)"
    kavo web --ip 127.0.0.1 --port "$port"
else
    # Without a terminal to press a key in, the server answers one search and is stopped
    # through its input.
    echo "== web search on 127.0.0.1:$port: /query.json?q=copyright (first bytes)"
    rm -f "$run/web.in"
    mkfifo "$run/web.in"
    kavo web --ip 127.0.0.1 --port "$port" < "$run/web.in" > "$run/web.out" 2>&1 &
    web_pid=$!
    exec 8>"$run/web.in"
    for _ in $(seq 1 300); do
        grep -q "Web server started" "$run/web.out" 2>/dev/null && break
        sleep 0.1
    done
    curl -s --max-time 20 "http://127.0.0.1:$port/query.json?q=copyright" | head -c 200 || true
    echo
    echo x >&8
    exec 8>&-
    wait "$web_pid" || true
    rm -f "$run/web.in"
fi

# Last, the main window over the same index. On a display it stays until it is closed;
# without one it runs under the prefix's private Xvfb, a query is typed into it, and a
# screenshot shows the result.
echo "== the main window"
if [ -n "${DISPLAY:-}" ]; then
    ./tools/wine-run.sh out/win32/bin/Kavo_Gui.exe --dbdir "$db"
    exit 0
fi
driver() { ./tools/wine-run.sh out/win32/bin/kavo-guidriver.exe "$@" | tr -d '\r'; }
./tools/wine-run.sh out/win32/bin/Kavo_Gui.exe --dbdir "$db"
driver wait-window 60000 >/dev/null
driver wait-status Found 60000
DISPLAY=":${KAVO_XVFB_DISPLAY:-97}" xdotool type --delay 60 "copyright"
driver wait-status "Found" 20000 >/dev/null
sleep 1
echo "search box: $(driver box); status: $(driver status)"
shot="$PWD/$run/kavo-gui.png"
import -display ":${KAVO_XVFB_DISPLAY:-97}" -window root "$shot"
driver close >/dev/null
driver wait-gone 20000 >/dev/null
echo "screenshot of the main window: $shot"

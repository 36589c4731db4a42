#!/usr/bin/env bash
# kavo-guibench.sh DBDIR [--build]: the main window under Wine over the database of DBDIR (for
# example the 7.3-million-path corpus, written by `kavo-searchbench --build LIST DBDIR`).
#
# Without --build the test driver kavo-guidriver.exe starts kavo.exe gui in the project's
# prefix, types a query set (KAVO_GUIBENCH_ROUNDS times, 5 unless said), searches all items,
# sorts by size, jumps through the list and closes, and prints key=value figures: time to
# window and to searchable, keystroke to "Found" (median, p90, max over every round), the
# longest UI-thread stall while loading, typing, sorting and scrolling (WM_NULL round trips
# timed from another thread; the jumps once as a flood of 10,000 and once at a held key's
# pace), the time to fill the view after a jump, private memory after
# load, after the all-items search and after 10,000 random jumps, and the close time.
#
# With --build the window builds a small drive K: (a folder of a handful of files, mapped in
# the prefix) into that database from its Build menu, in the background, three times: the
# longest UI-thread stall during the build and during the reload after it, the time from the
# saved database to the new file on screen, keystroke to "Found" while a build runs, and the
# whole cycle (request, build, save, reload, results on screen) for a volume where one file
# changed. Under Wine the folder drive is walked (no change journal there).
# The figures are followed by where the milliseconds went (the window's timing marks, see
# gui/window/gui_trace_win.h): each step of a keystroke from the box's text to "Found" seen,
# of the start and of the close, as medians "keystroke_<from>_to_<to>_ms"; then every WM_NULL
# round trip of 25 ms or more with the window's slow work that ended within it ("ui_stall="),
# and the window's own longest message in each phase ("longest_ui_work_ms[phase]").
# KAVO_EXE=PATH runs another kavo.exe (an older build, say) under the same driver.
# KAVO_GUIBENCH_TRACE=PATH keeps a copy of the timing marks there (one line a mark).
# Needs the win32 build (cmake --preset win32 && cmake --build --preset win32).
set -euo pipefail
db=${1:?usage: kavo-guibench.sh DBDIR [--build]}
mode=${2:-}
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$root/out/win32/bin
kavo=${KAVO_EXE:-$bin/kavo.exe}
export KAVO_WINEPREFIX=${KAVO_WINEPREFIX:-$root/out/win32/wineprefix}
work=$(mktemp -d /tmp/kavo-guibench.XXXXXX)
cleanup() {
    if [ -n "${KAVO_GUIBENCH_TRACE:-}" ] && [ -f "$work/db/guibench-trace.txt" ]; then
        tr -d '\r' < "$work/db/guibench-trace.txt" > "$KAVO_GUIBENCH_TRACE"
    fi
    rm -f "$KAVO_WINEPREFIX/dosdevices/k:" "$KAVO_WINEPREFIX/dosdevices/k::"
    rm -rf "$work"
}
trap cleanup EXIT
# The window writes its settings beside the database: it works on links to the files (a
# build replaces the names, never the linked files' contents).
mkdir -p "$work/db"
ln "$db/kavo.frs" "$db/kavo.nrs" "$work/db/" 2>/dev/null || cp "$db/kavo.frs" "$db/kavo.nrs" "$work/db/"
winpath() { echo "Z:$(realpath "$1" | tr / '\\')"; }
"$root/tools/wine-run.sh" --setup
if [ "$mode" = "--build" ]; then
    mkdir -p "$work/k/docs"
    for i in 1 2 3 4 5 6 7 8; do echo "$i" > "$work/k/docs/note$i.txt"; done
    python3 "$root/tools/make-fat-device.py" "$work/k.img"
    ln -sfn "$work/k" "$KAVO_WINEPREFIX/dosdevices/k:"
    ln -sfn "$work/k.img" "$KAVO_WINEPREFIX/dosdevices/k::"
    states=""
    for l in A B C D E F G H I J K L M N O P Q R S T U V W X Y Z; do
        [ "$l" = K ] && states="${states}K1" || states="${states}${l}0"
    done
    printf '[Options]\r\nVolumeStates=%s\r\nBuildInBackground=1\r\nShowBuiltNotification=0\r\n' \
        "$states" > "$work/db/kavo.ini"
    "$root/tools/wine-run.sh" "$bin/kavo-guidriver.exe" buildbench "$(winpath "$kavo")" \
        "$(winpath "$work/db")" K r re rep report lib '*.txt' 'doc|pdf' | tr -d '\r'
    exit 0
fi
"$root/tools/wine-run.sh" "$bin/kavo-guidriver.exe" bench "$(winpath "$kavo")" \
    "$(winpath "$work/db")" r re rep report lib '*.txt' 'doc|pdf' | tr -d '\r'

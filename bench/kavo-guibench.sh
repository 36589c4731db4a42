#!/usr/bin/env bash
# kavo-guibench.sh DBDIR: the main window under Wine over the database of DBDIR (for example
# the 7.3-million-path corpus, written by `kavo-searchbench --build LIST DBDIR`). The test
# driver kavo-guidriver.exe starts kavo.exe gui in the project's prefix, types a query set,
# searches all items, sorts by size, jumps through the list and closes, and prints key=value
# figures: time to window and to searchable, keystroke to "Found" (median, p90, max), the
# longest UI-thread stall while loading, typing, sorting and scrolling (WM_NULL round trips
# timed from another thread), the time to fill the view after a jump, private memory after
# load, after the all-items search and after 10,000 random jumps, and the close time.
# Needs the win32 build (cmake --preset win32 && cmake --build --preset win32).
set -euo pipefail
db=${1:?usage: kavo-guibench.sh DBDIR}
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$root/out/win32/bin
export KAVO_WINEPREFIX=${KAVO_WINEPREFIX:-$root/out/win32/wineprefix}
work=$(mktemp -d /tmp/kavo-guibench.XXXXXX)
trap 'rm -rf "$work"' EXIT
# The window writes its settings beside the database: it works on links to the files.
mkdir -p "$work/db"
ln "$db/kavo.frs" "$db/kavo.nrs" "$work/db/" 2>/dev/null || cp "$db/kavo.frs" "$db/kavo.nrs" "$work/db/"
winpath() { echo "Z:$(realpath "$1" | tr / '\\')"; }
"$root/tools/wine-run.sh" --setup
"$root/tools/wine-run.sh" "$bin/kavo-guidriver.exe" bench "$(winpath "$bin/kavo.exe")" \
    "$(winpath "$work/db")" r re rep report lib '*.txt' 'doc|pdf' | tr -d '\r'

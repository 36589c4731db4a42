#!/usr/bin/env bash
# kavo-hotkeybench.sh [DBDIR] [PRESSES]: the global hotkey under Wine. The main window runs
# with GlobalHotkey=Ctrl+Alt+K and close-to-tray over the database of DBDIR (by default a
# small one of 2,000 generated paths, written with kavo-searchbench --build); it is put away
# to the tray and summoned with `xdotool key ctrl+alt+k` PRESSES times (default 20). Each
# time the milliseconds from just before xdotool runs (the host's clock) until the test driver
# kavo-guidriver.exe, polling every millisecond, sees the window in front with the keyboard
# focus in its search box (hotkey_to_front_and_focused), and until it first sees it shown
# with that focus (hotkey_to_shown_and_focused; under Wine without a window manager the
# foreground can follow later). Wine's clock is the host's; xdotool's own start is included.
# For comparison, five summons by the tray icon's click message (posted by the driver, which
# starts in about the same time as xdotool) show Wine's own time to show the window
# (tray_click_to_shown_and_focused). Prints key=value figures: the median, p90 and max of
# each, and every press.
# Needs the win32 build (kavo.exe, kavo-guidriver.exe, kavo-searchbench.exe) and xdotool.
set -euo pipefail
db=${1:-}
presses=${2:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$root/out/win32/bin
export KAVO_WINEPREFIX=${KAVO_WINEPREFIX:-$root/out/win32/wineprefix}
run() { "$root/tools/wine-run.sh" "$@" | tr -d '\r'; }
drv() { run "$bin/kavo-guidriver.exe" "$@"; }
winpath() { echo "Z:$(realpath "$1" | tr / '\\')"; }
work=$(mktemp -d /tmp/kavo-hotkeybench.XXXXXX)
gui=""
cleanup() {
    if [ -n "$gui" ]; then
        drv post 4FD4 >/dev/null 2>&1 || true
        for _ in $(seq 1 100); do
            kill -0 "$gui" 2>/dev/null || break
            sleep 0.1
        done
        kill "$gui" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
"$root/tools/wine-run.sh" --setup
display=":${KAVO_XVFB_DISPLAY:-97}"
[ -n "${DISPLAY:-}" ] && display=$DISPLAY
mkdir -p "$work/db"
if [ -n "$db" ]; then
    ln "$db/kavo.frs" "$db/kavo.nrs" "$work/db/" 2>/dev/null ||
        cp "$db/kavo.frs" "$db/kavo.nrs" "$work/db/"
else
    for i in $(seq 1 2000); do echo "folder$((i % 40))/file$i.txt"; done > "$work/corpus.txt"
    run "$bin/kavo-searchbench.exe" --build "$(winpath "$work/corpus.txt")" \
        "$(winpath "$work/db")" >/dev/null
fi
printf '[Options]\r\nGlobalHotkey=Ctrl+Alt+K\r\nCloseToTray=1\r\nNoMinimizeNotification=1\r\n' \
    > "$work/db/kavo.ini"
"$root/tools/wine-run.sh" "$bin/kavo.exe" --dbdir "$(winpath "$work/db")" gui >/dev/null 2>&1 &
gui=$!
[ "$(drv wait-window 60000)" = found ] || { echo "error=no window"; exit 1; }
drv wait-status Found 60000 >/dev/null
times=()
shown_times=()
tray_times=()
# One summons from the tray: put away, the driver polling, then $1 ("hotkey" or "tray": the
# tray icon's left click, posted as the shell would, to tell Wine's own time to show a window
# from the hotkey's).
summon() {
    drv close >/dev/null
    for _ in $(seq 1 50); do
        [ "$(drv visible)" = 0 ] && break
        sleep 0.1
    done
    # Straight into the file (no pipe that would hold back the "polling" line).
    "$root/tools/wine-run.sh" "$bin/kavo-guidriver.exe" wait-summoned 10000 > "$work/t" &
    local timer=$!
    for _ in $(seq 1 200); do
        grep -q polling "$work/t" 2>/dev/null && break
        sleep 0.05
    done
    sleep 0.2
    pressed=$(date +%s%N)
    if [ "$1" = hotkey ]; then
        DISPLAY=$display xdotool key ctrl+alt+k
    else
        "$root/tools/wine-run.sh" "$bin/kavo-guidriver.exe" post 4FD3 0 514 >/dev/null
    fi
    wait "$timer" || true
    t=$(tail -n 1 "$work/t" | tr -d '\r')
    [ "$t" = timeout ] && { echo "error=$1: no summon"; exit 1; }
    read -r shown front <<< "$t"
}
ms_since_press() { awk -v s="$1" -v p="$pressed" 'BEGIN { printf "%.1f", s - p / 1e6 }'; }
for i in $(seq 1 "$presses"); do
    summon hotkey
    shown_times+=("$(ms_since_press "$shown")")
    times+=("$(ms_since_press "$front")")
done
for i in $(seq 1 5); do
    summon tray
    tray_times+=("$(ms_since_press "$shown")")
done
n=${#times[@]}
report() {  # NAME VALUES...: median, p90, max and all of them
    local name=$1
    shift
    local sorted
    sorted=$(printf '%s\n' "$@" | sort -g)
    pick() { echo "$sorted" | sed -n "$1p"; }
    echo "${name}_median_ms=$(pick $(( (n + 1) / 2 )))"
    echo "${name}_p90_ms=$(pick $(( (n * 9 + 9) / 10 )))"
    echo "${name}_max_ms=$(pick "$n")"
    echo "${name}_all_ms=$*"
}
echo "presses=$n"
report hotkey_to_front_and_focused "${times[@]}"
report hotkey_to_shown_and_focused "${shown_times[@]}"
n=${#tray_times[@]}
report tray_click_to_shown_and_focused "${tray_times[@]}"

#!/bin/bash
# What an open editor costs: the CPU share (% of one core) of the whole process group (the
# program, the web view's helper and WebKit's processes), each phase measured over SECONDS under
# Xvfb with WebKit's software renderer, and beside it what the display was asked to repaint in
# that time (frames a second and the damaged area per frame, from the X damage extension). The
# VST3 in a small host: open and idle, open while the plug-in plays (live meters), the window
# unmapped as a DAW closes a plug-in window (idle, then playing), and mapped again. The standalone
# application (no audio device): open and idle at its opening size, at twice that area and at
# the largest size the window allows, unmapped, mapped again. Prints the figures; asserts nothing.
#   usage: bench/editor-cpu.sh [BUILD_DIR] [SECONDS]        (default: build, 27)
# The default phase holds three whole cycles of the card's 9 s tracking band, which paints for
# 2.7 s of each; a phase that cut a cycle would count a run more or less by chance.
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
B=$(cd "${1:-$ROOT/build}" && pwd)
SECONDS_PER_PHASE=${2:-27}
RUN=$B/bench-runs/editor-cpu

if [ -z "${TAMSEL_EDITOR_CPU_RUN:-}" ]; then
    rm -rf "$RUN"
    # a screen that holds the largest window: 1350 pixels wide, about 1650 high with its title
    TAMSEL_XVFB_SCREEN=1600x1800x24 exec "$ROOT/scripts/xvfb-group.sh" "$RUN" $((14 * SECONDS_PER_PHASE + 300)) \
        env TAMSEL_EDITOR_CPU_RUN=1 "$0" "$B" "$SECONDS_PER_PHASE"
fi

. "$ROOT/tests/gui/window-picture.sh"
. "$ROOT/tests/gui/editor-host.sh"
. "$ROOT/tests/gui/process-cpu.sh"

HOST="$B/tests/webview/tamsel_plugin_editor_host"
APP="$B/TamselDelay_artefacts/Release/Standalone/Tamsel Delay"
STOP="$RUN/stop"
COMMANDS="$RUN/stop.cmd"
LOG="$RUN/host.log"

DAMAGE="$B/bench/tamsel_x_damage"

# The CPU share and, over the same seconds, the repainting the display saw.
phase() { # pid label
    local share damage="" watcher=""
    if [ -x "$DAMAGE" ]; then
        "$DAMAGE" "$SECONDS_PER_PHASE" > "$RUN/damage" 2>&1 &
        watcher=$!
    fi
    share=$(cpu_share "$1" "$SECONDS_PER_PHASE")
    [ -n "$watcher" ] && wait "$watcher" && damage=$(cat "$RUN/damage")
    printf '%-52s %6s %% of one core   %s\n' "$2" "$share" "$damage"
}

# The editor inside a window: the size of its largest child window, "WIDTHxHEIGHT".
editor_size() { # window-id
    xwininfo -children -id "$1" | grep -oE ' [0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+ ' | awk -F'[x+ ]+' '
        { if ($2 * $3 > best) { best = $2 * $3; size = $2 "x" $3 } } END { print size }'
}

# Resizes the standalone window so that its editor is the given width at the stage's aspect (the
# window adds its title bar and frame), then waits until the size has held for a second.
resize_editor() { # window-id editor-width
    local w h now last="" frame_w frame_h WIDTH HEIGHT
    eval "$(xdotool getwindowgeometry --shell "$1")"
    now=$(editor_size "$1")
    frame_w=$((WIDTH - ${now%x*})) frame_h=$((HEIGHT - ${now#*x}))
    w=$2 h=$(($2 * ${now#*x} / ${now%x*}))
    xdotool windowsize "$1" $((w + frame_w)) $((h + frame_h))
    for _ in $(seq 20); do
        sleep 1
        now=$(editor_size "$1")
        [ "$now" = "$last" ] && break
        last=$now
    done
    echo "$now"
}

# Waits for the program's window to show its page; prints the window's id.
window_with_page() { # name-pattern pid
    local window
    window=$(wait_for_window "$1" "$2") && wait_for_page "$window" "$RUN/page.png" > /dev/null && echo "$window"
}

echo "editor CPU over $SECONDS_PER_PHASE s per phase, whole process group, WebKit software rendering under Xvfb"

"$HOST" "$STOP" $((8 * SECONDS_PER_PHASE + 60)) > "$LOG" 2>&1 &
host=$!
if window=$(window_with_page "^Tamsel Delay plug-in editor$" $host); then
    sleep 2
    phase $host "VST3 open, idle"
    host_command "play on" && sleep 1
    phase $host "VST3 open, live meters"
    xdotool windowunmap --sync "$window" && sleep 2
    phase $host "VST3 hidden (window unmapped), playing"
    host_command "play off" && sleep 1
    phase $host "VST3 hidden (window unmapped), idle"
    xdotool windowmap --sync "$window" && sleep 2
    phase $host "VST3 shown again, idle"
else
    echo "the host's editor did not show its page"; cat "$LOG"
fi
touch "$STOP"
# the host opens its editor a second time; that one is closed at once
for i in $(seq 100); do [ -e "$STOP" ] || break; sleep 0.1; done
touch "$STOP"
wait $host

"$APP" > "$RUN/app.log" 2>&1 &
app=$!
if window=$(window_with_page "^Tamsel Delay$" $app); then
    xdotool windowmove "$window" 0 0
    sleep 2
    size=$(editor_size "$window")
    phase $app "standalone open, idle, $size (opening size)"
    # the width that gives twice the opening area at the same aspect, then the largest width
    size=$(resize_editor "$window" "$(awk -v s="$size" 'BEGIN { split(s, a, "x"); printf "%d", a[1] * sqrt(2) + 0.5 }')")
    sleep 2
    phase $app "standalone open, idle, $size (twice the area)"
    size=$(resize_editor "$window" 1350)
    sleep 2
    phase $app "standalone open, idle, $size (largest)"
    xdotool windowunmap --sync "$window" && sleep 2
    phase $app "standalone hidden (window unmapped)"
    xdotool windowmap --sync "$window" && sleep 2
    phase $app "standalone shown again, idle"
else
    echo "the standalone application did not show its page"; cat "$RUN/app.log"
fi
kill -INT $app
wait $app

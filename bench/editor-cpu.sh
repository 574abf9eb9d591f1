#!/bin/bash
# What an open editor costs: the CPU share (% of one core) of the whole process group (the
# program, the web view's helper and WebKit's processes), each phase measured over SECONDS under
# Xvfb with WebKit's software renderer. The VST3 in a small host: open and idle, open while the
# plug-in plays (live meters), the window unmapped as a DAW closes a plug-in window (idle, then
# playing), and mapped again. The standalone application (no audio device): open and idle,
# unmapped, mapped again. Prints the figures; asserts nothing.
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
    exec "$ROOT/scripts/xvfb-group.sh" "$RUN" $((12 * SECONDS_PER_PHASE + 240)) \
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

phase() { # pid label
    printf '%-44s %6s %% of one core\n' "$2" "$(cpu_share "$1" "$SECONDS_PER_PHASE")"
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
    sleep 2
    phase $app "standalone open, idle"
    xdotool windowunmap --sync "$window" && sleep 2
    phase $app "standalone hidden (window unmapped)"
    xdotool windowmap --sync "$window" && sleep 2
    phase $app "standalone shown again, idle"
else
    echo "the standalone application did not show its page"; cat "$RUN/app.log"
fi
kill -INT $app
wait $app

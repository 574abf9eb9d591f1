#!/bin/bash
# The web view's helper process (and the browser engine's processes it starts) must not outlive
# the program that shows the editor. Each case runs a program in a session of its own on a display
# of its own, draws the page, then takes away what the helper depends on: its parent (killed with
# SIGKILL, as a crash does), the display, or the other end of its pipe. Within a generous guard
# no process of the session may remain (a leftover would spin at full CPU for ever).
set -u
B=$1; RUN=$2
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/window-picture.sh"
. "$HERE/../../scripts/xvfb-display.sh"
APP="$B/TamselDelay_artefacts/Release/Standalone/Tamsel Delay"
HOST="$B/tests/webview/tamsel_plugin_editor_host"
for program in "$APP" "$HOST"; do [ -x "$program" ] || { echo "not built: $program"; exit 1; }; done
GUARD_SECONDS=60

sessions=()
cleanup() {
    local sid
    for sid in "${sessions[@]}"; do pkill -KILL -s "$sid" 2> /dev/null; done
    [ -n "${xvfb:-}" ] && kill "$xvfb" 2> /dev/null
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# Live processes of a session (zombies are dead and use nothing; this machine's first process
# may not reap them).
live_in_session() { # sid
    ps -eo pid=,sid=,stat=,pcpu=,args= | awk -v s="$1" '$2 == s && $3 !~ /^Z/'
}

# Waits until the session is empty; prints how long that took since the cut (taken by the
# caller with cut=$(date +%s%N)), or what is left and its CPU use.
expect_session_ends() { # sid label
    local sid=$1 label=$2 left
    for _ in $(seq $((GUARD_SECONDS * 10))); do
        left=$(live_in_session "$sid")
        if [ -z "$left" ]; then
            echo "MEASURE $label: session empty $((($(date +%s%N) - cut) / 1000000)) ms after the cut"
            return 0
        fi
        sleep 0.1
    done
    echo "FAIL $label: after ${GUARD_SECONDS} s these remain (pid sid stat %cpu args):"
    sed 's/^/    /' <<< "$left"
    pkill -KILL -s "$sid" 2> /dev/null
    return 1
}

new_display() {
    start_xvfb "$RUN/xvfb-$1.log"
    export DISPLAY=$display
}

drop_display() {
    kill "$xvfb" 2> /dev/null
    wait "$xvfb" 2> /dev/null
    xvfb=""
}

# Starts the standalone application or the plug-in host in a new session and waits for its page.
# The host may ignore SIGPIPE, as many do: then a write to a helper that has gone fails quietly.
start_with_page() { # app|host|host-without-sigpipe label
    local kind=$1 label=$2 name window
    if [ "$kind" = app ]; then
        setsid "$APP" > "$RUN/$label.log" 2>&1 &
        name="^Tamsel Delay$"
    else
        (
            [ "$kind" = host-without-sigpipe ] && trap '' PIPE
            exec setsid "$HOST" "$RUN/$label.stop" 120
        ) > "$RUN/$label.log" 2>&1 &
        name="^Tamsel Delay plug-in editor$"
    fi
    parent=$!
    sessions+=("$parent")
    window=""
    for _ in $(seq 150); do
        window=$(largest_window "$name") && [ -n "$window" ] && break
        kill -0 $parent 2> /dev/null || { echo "$label: the program exited early"; cat "$RUN/$label.log"; return 1; }
        sleep 0.2
    done
    [ -n "$window" ] || { echo "$label: no window appeared"; return 1; }
    wait_for_page "$window" "$RUN/$label.png" > /dev/null || { echo "$label: the page was not drawn"; return 1; }
    echo "NOTE $label: running before the cut: $(live_in_session "$parent" | awk '{ print $5 }' | xargs -n 1 basename | sort | uniq -c | tr -s ' \n' ' ')"
}

# The helper as its parent starts it, on pipes that end at once or after the first message.
start_helper_alone() { # label init|none
    local label=$1 input="$RUN/$1.in"
    : > "$input"
    if [ "$2" = init ]; then
        python3 -c 'import json, struct, sys
message = json.dumps({"cmd": "init", "params": {"nativeIntegrationsEnabled": True, "userAgent": "",
                                                "userScript": "", "allowedOrigin": ""}}).encode()
sys.stdout.buffer.write(struct.pack("=Q", len(message)) + message)' > "$input"
    fi
    setsid "$APP" --juce-gtkwebkitfork-child 3 4 3< "$input" 4> "$RUN/$label.out" > "$RUN/$label.log" 2>&1 &
    parent=$!
    sessions+=("$parent")
}

# Each case: set up, cut, expect the session to end.
case_standalone_killed_then_display_gone() {
    new_display "$1" && start_with_page app "$1" || return 1
    cut=$(date +%s%N); kill -KILL $parent; sleep 1; drop_display
    expect_session_ends "$parent" "$1"
}
case_plugin_host_killed_then_display_gone() {
    new_display "$1" && start_with_page host "$1" || return 1
    cut=$(date +%s%N); kill -KILL $parent; sleep 1; drop_display
    expect_session_ends "$parent" "$1"
}
case_standalone_killed_display_stays() {
    new_display "$1" && start_with_page app "$1" || return 1
    cut=$(date +%s%N); kill -KILL $parent
    expect_session_ends "$parent" "$1"; local rc=$?
    drop_display
    return $rc
}
case_helper_pipe_ends_before_init() {
    new_display "$1"
    cut=$(date +%s%N); start_helper_alone "$1" none
    expect_session_ends "$parent" "$1"; local rc=$?
    drop_display
    return $rc
}
case_helper_pipe_ends_after_init() {
    new_display "$1"
    cut=$(date +%s%N); start_helper_alone "$1" init
    expect_session_ends "$parent" "$1"; local rc=$?
    [ -s "$RUN/$1.out" ] || { echo "FAIL $1: the helper never got as far as sending its window"; rc=1; }
    drop_display
    return $rc
}
# The helper dies first; the host then closes the editor, opens it again and closes it again.
case_helper_killed_then_editor_closed() {
    local helper stop="$RUN/$1.stop" rc=0
    new_display "$1" && start_with_page host-without-sigpipe "$1" || return 1
    helper=$(pgrep -P "$parent" | head -n 1)
    [ -n "$helper" ] || { echo "FAIL $1: no helper process"; return 1; }
    kill -KILL "$helper"
    sleep 0.5
    cut=$(date +%s%N)
    touch "$stop"
    for _ in $(seq $((GUARD_SECONDS * 10))); do grep -q "^editor 2 opened" "$RUN/$1.log" && break; sleep 0.1; done
    if grep -q "^editor 2 opened" "$RUN/$1.log"; then
        echo "MEASURE $1: the editor closed and opened again $((($(date +%s%N) - cut) / 1000000)) ms after the close was asked for"
        touch "$stop"
        expect_session_ends "$parent" "$1" || rc=1
        grep -q "closed cleanly" "$RUN/$1.log" || { echo "FAIL $1: the host did not close cleanly"; rc=1; }
    else
        echo "FAIL $1: closing the editor did not end within ${GUARD_SECONDS} s"
        rc=1
    fi
    drop_display
    return $rc
}

rc=0
for name in standalone_killed_then_display_gone plugin_host_killed_then_display_gone \
    standalone_killed_display_stays helper_pipe_ends_before_init helper_pipe_ends_after_init \
    helper_killed_then_editor_closed; do
    if "case_$name" "$name"; then echo "PASS $name"; else echo "FAIL $name"; rc=1; fi
    [ -n "${xvfb:-}" ] && drop_display
done
exit $rc

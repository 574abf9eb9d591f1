#!/bin/bash
# The web view's helper process (and the browser engine's processes it starts) must not outlive
# the program that shows the editor. Each case runs a program in a session of its own on a display
# of its own, draws the page, then takes away what the helper depends on: its parent (killed with
# SIGKILL, as a crash does), the display, or the other end of its pipe. Within a generous guard
# no process of the session may remain (a leftover would spin at full CPU for ever).
# More cases turn it round: the helper dies first. The host must still be able to close the
# editor, open a new one and close that too; and a program that does not ignore SIGPIPE (the
# standalone application, a host) must live on, say in place of the page that it has stopped, end
# normally, and show the page again in a new editor.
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

# Whether the process is gone or only waits to be reaped by its parent.
dead() { # pid
    ! ps -o stat= -p "$1" 2> /dev/null | grep -qv "^Z"
}

# Waits until the session is empty; prints how long that took since the cut (taken by the
# caller with cut_at=$(date +%s%N)), or what is left and its CPU use.
expect_session_ends() { # sid label
    local sid=$1 label=$2 left
    for _ in $(seq $((GUARD_SECONDS * 10))); do
        left=$(live_in_session "$sid")
        if [ -z "$left" ]; then
            echo "MEASURE $label: session empty $((($(date +%s%N) - cut_at) / 1000000)) ms after the cut"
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
            exec setsid "$HOST" "$RUN/$label.stop" 300
        ) > "$RUN/$label.log" 2>&1 &
        name="^Tamsel Delay plug-in editor$"
    fi
    parent=$!
    sessions+=("$parent")
    window=$(wait_for_window "$name" $parent)
    kill -0 $parent 2> /dev/null || { echo "$label: the program exited early"; cat "$RUN/$label.log"; return 1; }
    [ -n "$window" ] || { echo "$label: no window appeared"; return 1; }
    wait_for_page "$window" "$RUN/$label.png" || { echo "$label: the page was not drawn"; return 1; }
    echo "NOTE $label: running before the cut: $(ps -eo sid=,stat=,comm= | awk -v s="$parent" '$1 == s && $2 !~ /^Z/ { $1 = $2 = ""; print }' | sort | uniq -c | tr -s ' \n' ' ')"
}

# The helper as its parent starts it, on pipes that end at once or after the first message.
start_helper_alone() { # label init|none
    local label=$1 input="$RUN/$1.in"
    : > "$input"
    if [ "$2" = init ]; then
        python3 -c 'import json, struct, sys
message = json.dumps({"cmd": "init", "params": {"nativeIntegrationsEnabled": True, "userAgent": "",
                                                "userScript": "", "allowedOrigin": "", "backgroundColour": 0}}).encode()
sys.stdout.buffer.write(struct.pack("=Q", len(message)) + message)' > "$input"
    fi
    setsid "$APP" --juce-gtkwebkitfork-child 3 4 3< "$input" 4> "$RUN/$label.out" > "$RUN/$label.log" 2>&1 &
    parent=$!
    sessions+=("$parent")
}

# A cut: the parent is killed (and the display taken away a second later), or the helper runs
# alone on a pipe that is already at its end before or after the first message.
run_cut() { # label parent|parent+display|pipe-before-init|pipe-after-init program
    local label=$1 cut_kind=$2 program=$3
    case $cut_kind in
        parent*)
            start_with_page "$program" "$label" || return 1
            cut_at=$(date +%s%N)
            kill -KILL "$parent"
            [ "$cut_kind" = parent+display ] && { sleep 1; drop_display; } ;;
        pipe-before-init) cut_at=$(date +%s%N); start_helper_alone "$label" none ;;
        pipe-after-init) cut_at=$(date +%s%N); start_helper_alone "$label" init ;;
    esac
    expect_session_ends "$parent" "$label" || return 1
    if [ "$cut_kind" = pipe-after-init ] && [ ! -s "$RUN/$label.out" ]; then
        echo "FAIL $label: the helper never got as far as sending its window"; return 1
    fi
}

# The helper dies first; the host then closes the editor, opens it again and closes it again.
case_helper_killed_then_editor_closed() {
    local helper stop="$RUN/$1.stop" rc=0
    start_with_page host-without-sigpipe "$1" || return 1
    helper=$(pgrep -P "$parent" | head -n 1)
    [ -n "$helper" ] || { echo "FAIL $1: no helper process"; return 1; }
    kill -KILL "$helper"
    wait_until dead "$helper"
    cut_at=$(date +%s%N)
    touch "$stop"
    wait_until grep -q "^editor 2 opened" "$RUN/$1.log"
    if grep -q "^editor 2 opened" "$RUN/$1.log"; then
        echo "MEASURE $1: the editor closed and opened again $((($(date +%s%N) - cut_at) / 1000000)) ms after the close was asked for"
        touch "$stop"
        expect_session_ends "$parent" "$1" || rc=1
        grep -q "closed cleanly" "$RUN/$1.log" || { echo "FAIL $1: the host did not close cleanly"; rc=1; }
    else
        echo "FAIL $1: closing the editor did not end within ${GUARD_SECONDS} s"
        rc=1
    fi
    return $rc
}

NOTICE="The page of this editor has stopped"

# The helper is killed under a program that keeps SIGPIPE's default action, which ends a process
# that writes to a pipe without a reader (status 141).
case_helper_killed_program_lives() { # label app|host
    local label=$1 kind=$2 helper stop="$RUN/$1.stop" status window
    start_with_page "$kind" "$label" || return 1
    helper=$(pgrep -P "$parent" | head -n 1)
    [ -n "$helper" ] || { echo "FAIL $label: no helper process"; return 1; }
    kill -KILL "$helper"
    notice_or_exit() { grep -q "^$NOTICE" "$RUN/$label.log" || ended "$parent"; }
    wait_until notice_or_exit
    if ended "$parent"; then
        wait "$parent"; status=$?
        echo "FAIL $label: the program died with its helper (status $status)"
        return 1
    fi
    grep -q "^$NOTICE" "$RUN/$label.log" || { echo "FAIL $label: the editor never said that its page stopped"; tail -n 5 "$RUN/$label.log"; return 1; }
    window=$(largest_window "^Tamsel Delay( plug-in editor)?$")
    [ -n "$window" ] && eval "$(xdotool getwindowgeometry --shell "$window")" \
        && import -window root -crop "${WIDTH}x$HEIGHT+$X+$Y" +repage "$RUN/$label-notice.png" 2> /dev/null \
        && echo "NOTE picture $RUN/$label-notice.png: the notice in place of the page"

    if [ "$kind" = app ]; then
        # closing the application destroys the editor, which tells the dead helper to quit
        kill -INT "$parent"
        wait_until ended "$parent"
        wait "$parent"; status=$?
        [ "$status" = 0 ] || { echo "FAIL $label: the application ended with status $status"; return 1; }
        return 0
    fi

    touch "$stop"
    wait_until grep -q "^editor 2 opened" "$RUN/$label.log" || { echo "FAIL $label: no second editor"; return 1; }
    window=$(wait_for_window "^Tamsel Delay plug-in editor$" "$parent")
    kill -0 "$parent" 2> /dev/null || { echo "FAIL $label: the host died closing the editor"; tail -n 5 "$RUN/$label.log"; return 1; }
    wait_for_page "$window" "$RUN/$label-second.png" || { echo "FAIL $label: the second editor shows no page"; return 1; }
    [ -n "$(pgrep -P "$parent")" ] || { echo "FAIL $label: the second editor has no helper"; return 1; }
    touch "$stop"
    wait_until ended "$parent"
    wait "$parent"; status=$?
    [ "$status" = 0 ] && grep -q "closed cleanly" "$RUN/$label.log" \
        || { echo "FAIL $label: the host ended with status $status"; tail -n 5 "$RUN/$label.log"; return 1; }
}

rc=0
while read -r -u 3 name cut_kind program; do
    new_display "$name"
    if [ "$cut_kind" = helper-first ]; then
        case_helper_killed_then_editor_closed "$name"
    elif [ "$cut_kind" = helper-killed ]; then
        case_helper_killed_program_lives "$name" "$program"
    else
        run_cut "$name" "$cut_kind" "$program"
    fi && echo "PASS $name" || { echo "FAIL $name"; rc=1; }
    [ -n "${xvfb:-}" ] && drop_display
done 3<< 'CASES'
standalone_killed_then_display_gone   parent+display    app
plugin_host_killed_then_display_gone  parent+display    host
standalone_killed_display_stays       parent            app
helper_pipe_ends_before_init          pipe-before-init  -
helper_pipe_ends_after_init           pipe-after-init   -
helper_killed_then_editor_closed      helper-first      host-without-sigpipe
helper_killed_standalone_lives        helper-killed     app
helper_killed_host_lives              helper-killed     host
CASES
exit $rc

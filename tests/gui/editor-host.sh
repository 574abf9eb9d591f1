# Helpers that drive tests/webview/tamsel_plugin_editor_host (sourced, not run on its own). The
# host's output goes to $LOG; its command file is $COMMANDS (the stop file's name plus ".cmd").
. "$(dirname "${BASH_SOURCE[0]}")/wait.sh"

# Runs one line in the host and waits for it to be done.
host_command() { # line
    local before
    before=$(grep -c "^COMMAND done $1\$" "$LOG")
    echo "$1" > "$COMMANDS.tmp" && mv "$COMMANDS.tmp" "$COMMANDS"
    done_more() { [ "$(grep -c "^COMMAND done $1\$" "$LOG")" -gt "$2" ]; }
    wait_until done_more "$1" "$before" || { echo "the host did not run: $1"; return 1; }
}

# The host and the in-process web view test of the build folder, and the host's files in the run
# folder: $HOST, $LOCATE, $STOP, $COMMANDS and $LOG.
use_editor_host() { # build-dir run-dir
    HOST="$1/tests/webview/tamsel_plugin_editor_host"
    LOCATE="$1/tests/webview/tamsel_webview_test"
    [ -x "$HOST" ] || { echo "not built: $HOST"; return 1; }
    [ -x "$LOCATE" ] || { echo "not built: $LOCATE"; return 1; }
    STOP="$2/stop"
    COMMANDS="$2/stop.cmd"
    LOG="$2/host.log"
    rm -f "$STOP" "$COMMANDS"
}

# Where the Feedback knob lies inside the editor: the same page in the same web view at the same
# size, opened in-process where the page can be asked. Sets knob_left, knob_top, knob_width,
# knob_height and located_size.
locate_feedback_knob() { # run-dir
    "$LOCATE" --print-rect k-fb > "$1/locate.log" 2>&1
    local rect
    rect=$(grep "^RECT " "$1/locate.log")
    [ -n "$rect" ] || { echo "the knob could not be located"; cat "$1/locate.log"; return 1; }
    # shellcheck disable=SC2086
    set -- $rect
    knob_left=$2 knob_top=$3 knob_width=$4 knob_height=$5 located_size="$7 x $9"
    echo "NOTE Feedback knob at $knob_left,$knob_top (${knob_width}x$knob_height) in a $located_size editor"
}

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

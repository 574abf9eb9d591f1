#!/bin/bash
# The VST3's editor in a host: the plug-in starts its web view from inside the module. Its window
# must show the page, twice in a row for one instance, and the host must close and unload it
# cleanly. The pictures stay in the run folder (plugin-1.png, plugin-2.png).
set -u
B=$1; RUN=$2
. "$(dirname "$0")/window-picture.sh"
HOST="$B/tests/webview/tamsel_plugin_editor_host"
[ -x "$HOST" ] || { echo "not built: $HOST"; exit 1; }
STOP="$RUN/stop"
rm -f "$STOP"
"$HOST" "$STOP" 60 > "$RUN/host.log" 2>&1 &
host=$!

rc=0
for opening in 1 2; do
    window=""
    for i in $(seq 150); do
        window=$(largest_window "^Tamsel Delay plug-in editor$") && [ -n "$window" ] && break
        kill -0 $host 2> /dev/null || { echo "the host exited early"; cat "$RUN/host.log"; exit 1; }
        sleep 0.2
    done
    [ -n "$window" ] || { echo "no editor window appeared"; rc=1; break; }
    wait_for_page "$window" "$RUN/plugin-$opening.png" || rc=1
    touch "$STOP"
    # the next window must be a new one
    for i in $(seq 50); do xdotool getwindowname "$window" > /dev/null 2>&1 || break; sleep 0.1; done
done

wait $host
host_rc=$?
cat "$RUN/host.log" | grep -v "^ALSA"
[ $host_rc = 0 ] && grep -q "closed cleanly" "$RUN/host.log" || { echo "the host failed (exit $host_rc)"; rc=1; }
exit $rc

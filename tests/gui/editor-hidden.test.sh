#!/bin/bash
# A DAW that closes a plug-in window often only unmaps it, and keeps the editor. The VST3's editor
# in a host: with its window unmapped the whole process group (the host, the web view's helper
# and WebKit's processes) must cost next to nothing, and once the window is mapped again the page
# must show a parameter change the host made while it was hidden. The bound is absolute: a busy
# machine only lowers what the group gets, while a page that kept painting takes most of a core.
set -u
B=$1; RUN=$2
. "$(dirname "$0")/window-picture.sh"
. "$(dirname "$0")/editor-host.sh"
. "$(dirname "$0")/process-cpu.sh"
use_editor_host "$B" "$RUN" || exit 1
locate_feedback_knob "$RUN" || exit 1

"$HOST" "$STOP" 300 > "$LOG" 2>&1 &
host=$!

window=$(wait_for_window "^Tamsel Delay plug-in editor$" $host)
kill -0 $host 2> /dev/null || { echo "the host exited early"; cat "$LOG"; exit 1; }
[ -n "$window" ] || { echo "no editor window appeared"; exit 1; }
wait_for_page "$window" "$RUN/open.png" || exit 1
page=$(embedded_page "$window")
[ -n "$page" ] || { echo "the web view's own window is not in the editor's"; exit 1; }
read -r editor_x editor_y _ <<< "$(grep "^EDITOR at " "$LOG" | head -n 1 | cut -d' ' -f3-)"

knob_picture() { # file
    import -window root -crop "${knob_width}x$knob_height+$((editor_x + knob_left))+$((editor_y + knob_top))" +repage "$1" 2> /dev/null
}
differing() { compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1; }

rc=0
knob_picture "$RUN/knob-before.png"
open=$(cpu_share $host 5)

xdotool windowunmap --sync "$window" || { echo "xdotool failed"; exit 1; }
# the hidden phase starts once the editor has taken its web view off the screen
wait_until window_unmapped "$page" || { echo "the editor left its web view's window mapped"; exit 1; }
hidden=$(cpu_share $host 5)
echo "MEASURE CPU of the process group: $open % of one core open, $hidden % hidden"
if awk -v h="$hidden" 'BEGIN { exit !(h < 20) }'; then
    echo "PASS the hidden editor costs next to nothing"
else
    echo "FAIL the hidden editor costs $hidden %, the open one $open %"; rc=1
fi

# The host moves Feedback while nobody sees the page.
host_command "set 0.9 Feedback" || rc=1
xdotool windowmap --sync "$window" || { echo "xdotool failed"; exit 1; }
changed=0
knob_moved() {
    knob_picture "$RUN/knob-after.png"
    changed=$(differing "$RUN/knob-before.png" "$RUN/knob-after.png")
    [ "$changed" -gt 100 ] 2> /dev/null
}
wait_until knob_moved
if [ "$changed" -gt 100 ] 2> /dev/null; then
    echo "PASS mapped again, the page shows the change made while it was hidden ($changed pixels of the knob moved)"
else
    echo "FAIL mapped again, the page still shows the knob as before ($changed pixels differ)"; rc=1
fi

touch "$STOP"
stop_taken() { [ ! -e "$STOP" ]; }
wait_until stop_taken
touch "$STOP"
wait $host
[ $? = 0 ] && grep -q "closed cleanly" "$LOG" || { echo "the host failed"; grep -v "^PARAM \|^COMMAND " "$LOG"; rc=1; }
exit $rc

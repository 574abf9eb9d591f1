#!/bin/bash
# The VST3's editor in a host: the plug-in starts its web view from inside the module. Its window
# must show the page, twice in a row for one instance, and the host must close and unload it
# cleanly. The pictures stay in the run folder (plugin-1.png, plugin-2.png).
# In the first window the road of one knob turn is driven from outside, as a user and a host
# would: a real drag on the Feedback knob must reach the host as one begin gesture, value changes
# and one end gesture, and leave the new value in the plug-in; then the host sets the value back
# and the page's knob must move back to the very picture it showed before the drag
# (knob-before.png, knob-dragged.png, knob-restored.png).
set -u
B=$1; RUN=$2
. "$(dirname "$0")/window-picture.sh"
. "$(dirname "$0")/editor-host.sh"
use_editor_host "$B" "$RUN" || exit 1
locate_feedback_knob "$RUN" || exit 1

"$HOST" "$STOP" 300 > "$LOG" 2>&1 &
host=$!

feedback() { host_command "print Feedback" && grep "^PARAM now Feedback " "$LOG" | tail -n 1 | cut -d' ' -f4; }

# Differing pixels between two pictures of the same size.
differing() { compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1; }

knob_picture() { # file
    import -window root -crop "${knob_width}x$knob_height+$((editor_x + knob_left))+$((editor_y + knob_top))" +repage "$1" 2> /dev/null
}

drive_a_knob_turn() {
    local rc=0 editor_w editor_h x y start before after lines begins ends values outside others changed restored ms
    # shellcheck disable=SC2046
    read -r editor_x editor_y editor_w editor_h <<< "$(grep "^EDITOR at " "$LOG" | head -n 1 | cut -d' ' -f3-)"
    # The host printed the size at opening; the page's "fit" then gives both editors the stage's
    # height, so the width alone (which sets the stage's scale) must match.
    [ "$editor_w" = "${located_size%% x *}" ] || { echo "the plug-in's editor is $editor_w x $editor_h, the located one $located_size"; return 1; }
    x=$((editor_x + knob_left + knob_width / 2))
    y=$((editor_y + knob_top + knob_height / 2))

    # the first "state" has reached the page by now (wait_for_page waited for the picture)
    knob_picture "$RUN/knob-before.png"
    before=$(feedback) || return 1
    start=$(wc -l < "$LOG")

    local moves=()
    for i in $(seq 10); do moves+=(mousemove --sync "$x" $((y - 6 * i)) sleep 0.04); done
    xdotool mousemove --sync "$x" "$y" mousedown 1 sleep 0.1 "${moves[@]}" sleep 0.1 mouseup 1 \
        mousemove $((editor_x + editor_w + 40)) $((editor_y + editor_h + 40)) || { echo "xdotool failed"; return 1; }
    gesture_ended() { tail -n +"$start" "$LOG" | grep -q "^PARAM end Feedback$"; }
    wait_until gesture_ended
    sleep 0.3 # a late echo or a second gesture would show by now
    after=$(feedback) || return 1

    # What the host heard from the drag, in order: one begin, values, one end, on Feedback alone.
    lines=$(tail -n +"$start" "$LOG" | grep "^PARAM " | grep -v "^PARAM now ")
    begins=$(grep -c "^PARAM begin Feedback$" <<< "$lines")
    ends=$(grep -c "^PARAM end Feedback$" <<< "$lines")
    values=$(sed -n '/^PARAM begin Feedback$/,/^PARAM end Feedback$/p' <<< "$lines" | grep -c "^PARAM value Feedback ")
    outside=$(sed '/^PARAM begin Feedback$/,/^PARAM end Feedback$/d' <<< "$lines" | grep -c .)
    others=$(grep -v -c " Feedback\( \|$\)" <<< "$lines")
    echo "NOTE the host heard: $(tr '\n' ';' <<< "$lines" | cut -c1-600)"
    echo "NOTE Feedback (normalised) before the drag $before, after it $after"
    if [ "$begins" = 1 ] && [ "$ends" = 1 ] && [ "$values" -ge 3 ] && [ "$outside" = 0 ] && [ "$others" = 0 ]; then
        echo "PASS the drag reaches the host as one begin, $values value changes and one end, on Feedback alone"
    else
        echo "FAIL the drag's gestures: $begins begin, $values values inside, $ends end, $outside outside, $others on other parameters"; rc=1
    fi
    if awk -v a="$after" -v b="$before" 'BEGIN { exit !(a > b + 0.15) }'; then
        echo "PASS the plug-in keeps the dragged value ($before -> $after)"
    else
        echo "FAIL the plug-in's Feedback did not follow the drag ($before -> $after)"; rc=1
    fi

    # The host puts the value back; the page must show the knob exactly as before the drag.
    knob_picture "$RUN/knob-dragged.png"
    changed=$(differing "$RUN/knob-before.png" "$RUN/knob-dragged.png")
    start=$(wc -l < "$LOG")
    host_command "set $before Feedback" || return 1
    restored=""
    knob_back() {
        knob_picture "$RUN/knob-restored.png"
        restored=$(differing "$RUN/knob-before.png" "$RUN/knob-restored.png")
        [ "$restored" -le 20 ] 2> /dev/null
    }
    ms=$(date +%s%N)
    wait_until knob_back
    ms=$((($(date +%s%N) - ms) / 1000000))
    echo "MEASURE host change to the knob's picture: within $ms ms (polled every 50 ms)"
    if [ "$changed" -gt 100 ] 2> /dev/null && [ "$restored" -le 20 ] 2> /dev/null; then
        echo "PASS a value set by the host moves the page's knob ($changed pixels moved by the drag, $restored differ after the host's change)"
    else
        echo "FAIL the page's knob did not follow the host ($changed pixels moved by the drag, $restored differ after the host's change)"; rc=1
    fi
    sleep 0.3
    lines=$(tail -n +"$start" "$LOG" | grep "^PARAM " | grep -v "^PARAM now ")
    if [ "$(grep -c . <<< "$lines")" = 1 ] && [ "$(feedback)" = "$before" ]; then
        echo "PASS the page shows the host's change without sending anything back"
    else
        echo "FAIL after the host's change the host heard: $(tr '\n' ';' <<< "$lines")"; rc=1
    fi
    return $rc
}

rc=0
for opening in 1 2; do
    window=$(wait_for_window "^Tamsel Delay plug-in editor$" $host)
    kill -0 $host 2> /dev/null || { echo "the host exited early"; cat "$LOG"; exit 1; }
    [ -n "$window" ] || { echo "no editor window appeared"; rc=1; break; }
    wait_for_page "$window" "$RUN/plugin-$opening.png" || rc=1
    [ $opening = 1 ] && { drive_a_knob_turn || rc=1; }
    touch "$STOP"
    # the next window must be a new one
    wait_until window_closed "$window"
done

wait $host
host_rc=$?
grep -v "^ALSA\|^PARAM \|^COMMAND " "$LOG"
[ $host_rc = 0 ] && grep -q "closed cleanly" "$LOG" || { echo "the host failed (exit $host_rc)"; rc=1; }
exit $rc

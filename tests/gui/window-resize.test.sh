#!/bin/bash
# Resizing the VST3's editor window in a host: the plug-in's limits and aspect ratio shape the
# size the host gives it, the window keeps the aspect of the stage that the page reported, and
# the settings file holds the new scale once the size has stayed put for 15 timer ticks. The next
# editor of the same instance opens at that scale.
set -u
B=$1; RUN=$2
. "$(dirname "$0")/window-picture.sh"
HOST="$B/tests/webview/tamsel_plugin_editor_host"
[ -x "$HOST" ] || { echo "not built: $HOST"; exit 1; }
SETTINGS="$HOME/.config/Tamsel Delay/settings.xml"
STOP="$RUN/stop"
rm -f "$STOP"
"$HOST" "$STOP" 300 > "$RUN/host.log" 2>&1 &
host=$!

fail() { echo "FAIL $*"; touch "$STOP"; sleep 1; touch "$STOP"; wait $host; exit 1; }

# The editor inside the host's window: its child window below the title bar.
editor_size() { # window-id -> "WIDTH HEIGHT"
    xwininfo -children -id "$1" | grep -E '^ +0x' | grep -oE ' [0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+ ' | grep -v ' 1x1+' | head -1 \
        | sed -E 's/ ([0-9]+)x([0-9]+).*/\1 \2/'
}

# Waits until the editor's size has not changed for half a second; prints it.
settled_size() { # window-id
    local last="" now
    same_size() {
        now=$(editor_size "$1")
        [ -n "$now" ] && [ "$now" = "$last" ] && return 0
        last=$now
        sleep 0.45
        return 1
    }
    wait_until same_size "$1"
    echo "$last"
}

scale_in_file() {
    sed -n 's/.*windowScale2="\([^"]*\)".*/\1/p' "$SETTINGS" 2> /dev/null
}

window=$(wait_for_window "^Tamsel Delay plug-in editor$" $host)
kill -0 $host 2> /dev/null || { cat "$RUN/host.log"; fail "the host exited early"; }
[ -n "$window" ] || fail "no editor window appeared"
wait_for_page "$window" "$RUN/before.png" || fail "the page did not show"

# The editor opens at the height of its first guess at the stage and the page's "fit" refits it,
# whenever the page gets to it. That refit is the first size change after opening, and the file
# takes a scale only 15 quiet ticks after a size change: once it holds one, the fit is in.
scale_saved() { [ -n "$(scale_in_file)" ]; }
wait_until scale_saved || fail "the settings file holds no scale"
read -r w0 h0 <<< "$(settled_size "$window")"
echo "NOTE editor at $w0 x $h0 after the page's \"fit\""
[ "$w0" = 728 ] || fail "the editor opened $w0 wide, not 728"

check_resize() { # window-width window-height
    local start w h expected elapsed before scale
    before=$(scale_in_file)
    start=$(date +%s%N)
    xdotool windowsize "$window" "$1" "$2"
    scale_changed() { [ "$(scale_in_file)" != "$before" ]; }
    wait_until scale_changed || fail "the settings file still holds $before"
    elapsed=$((($(date +%s%N) - start) / 1000000))
    echo "MEASURE the settings file took the new scale $elapsed ms after the resize (15 ticks: 495 ms)"
    # The file follows only after 15 quiet ticks of 33 ms. A busy machine only makes that later,
    # so the time seen from before the resize can be bounded from below, less a tick's jitter.
    [ "$elapsed" -ge 450 ] || fail "the settings file changed at once ($elapsed ms)"

    read -r w h <<< "$(settled_size "$window")"
    # the stage's aspect as the first size shows it, within the refit's 2 pixels
    expected=$(awk -v w="$w" -v w0="$w0" -v h0="$h0" 'BEGIN { printf "%d", w * h0 / w0 + 0.5 }')
    echo "NOTE window $1 x $2 holds the editor at $w x $h (aspect height $expected)"
    [ "$w" != "$w0" ] || fail "the editor kept its width $w"
    [ $((h - expected)) -le 2 ] && [ $((expected - h)) -le 2 ] || fail "editor $w x $h is off the aspect ($expected)"
    scale=$(scale_in_file)
    awk -v s="$scale" -v w="$w" 'BEGIN { exit !((s - w / 750) ^ 2 < 1e-12) }' || fail "the settings file holds $scale, not the scale of width $w"
    w0=$w; h0=$h
}

# The ratio comes from the first size; the following ones keep it.
check_resize 1000 700
check_resize 800 1100
import -window root -crop "$(xdotool getwindowgeometry "$window" | awk '/Geometry/ { print $2 }')+20+20" +repage "$RUN/after.png" 2> /dev/null

touch "$STOP"
wait_until window_closed "$window"
second_opened() { grep -q "editor 2 opened" "$RUN/host.log"; }
wait_until second_opened
touch "$STOP"
wait $host
grep -v "^ALSA" "$RUN/host.log"
# the host's own size check expects the default size, so its exit code is not ours
grep -q "closed cleanly" "$RUN/host.log" || { echo "FAIL the host did not close cleanly"; exit 1; }
opened=$(sed -n 's/^editor 2 opened at \([0-9]*\) x .*/\1/p' "$RUN/host.log")
[ "$opened" = "$w0" ] || { echo "FAIL the next editor opened $opened wide, not at the last width $w0"; exit 1; }
echo "the window keeps its aspect and the settings file and the processor keep its scale"

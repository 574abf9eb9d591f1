#!/bin/bash
# Takes a screenshot of the standalone application's window once its editor shows the page, and
# checks that the picture is the page and not an empty web view (one flat colour, or white).
# The picture stays in the run folder for a person to look at:
#   tests/gui/run.sh build editor-screenshot   ->   build/gui-runs/editor-screenshot/window.png
set -u
B=$1; RUN=$2
APP="$B/TamselDelay_artefacts/Release/Standalone/Tamsel Delay"
"$APP" > "$RUN/app.log" 2>&1 &
app=$!
trap 'kill -9 $app 2> /dev/null' EXIT

# The largest visible window with the application's name (helper windows carry it too).
largest_window() {
    local best="" area=0 id
    for id in $(xdotool search --onlyvisible --name "^Tamsel Delay$" 2> /dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id")"
        [ $((WIDTH * HEIGHT)) -gt $area ] && { area=$((WIDTH * HEIGHT)); best=$id; }
    done
    [ $area -gt 100000 ] && echo "$best"
}

window=""
for i in $(seq 150); do
    window=$(largest_window) && [ -n "$window" ] && break
    kill -0 $app 2> /dev/null || { echo "the application exited early"; cat "$RUN/app.log"; exit 1; }
    sleep 0.2
done
[ -n "$window" ] || { echo "no window appeared"; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$window")"
echo "window $window at $X,$Y size ${WIDTH}x$HEIGHT"

# The page has drawn when the window holds many colours; an empty web view holds a handful.
colours=0; white=1
for i in $(seq 40); do
    sleep 0.25
    import -window root -crop "${WIDTH}x$HEIGHT+$X+$Y" +repage "$RUN/window.png" 2> /dev/null || continue
    colours=$(convert "$RUN/window.png" -format %k info:)
    white=$(convert "$RUN/window.png" -fill black +opaque white -format "%[fx:mean]" info:)
    [ "$colours" -gt 2000 ] && break
done
# a moment more for the fonts and the knob picture, then the picture that is kept
sleep 1
import -window root -crop "${WIDTH}x$HEIGHT+$X+$Y" +repage "$RUN/window.png" 2> /dev/null
colours=$(convert "$RUN/window.png" -format %k info:)
white=$(convert "$RUN/window.png" -fill black +opaque white -format "%[fx:mean]" info:)
echo "MEASURE page drawn $(( i * 250 )) ms after the window appeared; kept picture: $colours colours, white share $white"
echo "NOTE screenshot $RUN/window.png"

kill -INT $app
for i in $(seq 100); do kill -0 $app 2> /dev/null || break; sleep 0.1; done

[ "$colours" -gt 2000 ] || { echo "the window shows no page ($colours colours)"; exit 1; }
awk -v w="$white" 'BEGIN { exit !(w < 0.2) }' || { echo "the window is mostly white ($white)"; exit 1; }
echo "the window shows the page"

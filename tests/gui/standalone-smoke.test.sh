#!/bin/bash
# The standalone application starts without an audio device, shows its window and quits cleanly
# when asked to (an interrupt, which the framework turns into a quit request).
set -u
B=$1; RUN=$2
. "$(dirname "$0")/window-picture.sh"
APP="$B/TamselDelay_artefacts/Release/Standalone/Tamsel Delay"
"$APP" > "$RUN/app.log" 2>&1 &
app=$!

window=$(wait_for_window "^Tamsel Delay$" $app)
kill -0 $app 2> /dev/null || { echo "the application exited early"; cat "$RUN/app.log"; exit 1; }
[ -n "$window" ] || { echo "no window appeared"; exit 1; }
echo "window $window: $(xdotool getwindowgeometry "$window" | tr '\n' ' ')"
wait_for_page "$window" "$RUN/window.png" || { kill -9 $app; exit 1; }
import -window root "$RUN/standalone.png" 2> /dev/null && echo "NOTE screenshot $RUN/standalone.png"

kill -INT $app
wait_until ended $app
if kill -0 $app 2> /dev/null; then
    echo "the application did not quit"; kill -9 $app; exit 1
fi
wait $app
rc=$?
echo "exit code $rc"
[ $rc = 0 ]

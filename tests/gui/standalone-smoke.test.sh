#!/bin/bash
# The standalone application starts without an audio device, shows its window and quits cleanly
# when asked to (an interrupt, which the framework turns into a quit request).
set -u
B=$1; RUN=$2
APP="$B/TamselDelay_artefacts/Release/Standalone/Tamsel Delay"
"$APP" > "$RUN/app.log" 2>&1 &
app=$!

window=""
for i in $(seq 150); do
    window=$(xdotool search --sync --onlyvisible --name "^Tamsel Delay$" 2> /dev/null | head -n 1) && [ -n "$window" ] && break
    kill -0 $app 2> /dev/null || { echo "the application exited early"; cat "$RUN/app.log"; exit 1; }
    sleep 0.2
done
[ -n "$window" ] || { echo "no window appeared"; exit 1; }
echo "window $window: $(xdotool getwindowgeometry "$window" | tr '\n' ' ')"
sleep 2
import -window root "$RUN/standalone.png" 2> /dev/null && echo "NOTE screenshot $RUN/standalone.png"

kill -INT $app
for i in $(seq 100); do kill -0 $app 2> /dev/null || break; sleep 0.1; done
if kill -0 $app 2> /dev/null; then
    echo "the application did not quit"; kill -9 $app; exit 1
fi
wait $app
rc=$?
echo "exit code $rc"
[ $rc = 0 ]

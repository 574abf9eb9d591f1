#!/bin/bash
# Takes a picture of the standalone application's window once its editor shows the page, and
# checks that it is the page and not an empty web view. The picture stays for a person to see:
#   tests/gui/run.sh build editor-screenshot   ->   build/gui-runs/editor-screenshot/window.png
set -u
B=$1; RUN=$2
. "$(dirname "$0")/window-picture.sh"
APP="$B/TamselDelay_artefacts/Release/Standalone/Tamsel Delay"
"$APP" > "$RUN/app.log" 2>&1 &
app=$!
trap 'kill -9 $app 2> /dev/null' EXIT

window=$(wait_for_window "^Tamsel Delay$" $app)
kill -0 $app 2> /dev/null || { echo "the application exited early"; cat "$RUN/app.log"; exit 1; }
[ -n "$window" ] || { echo "no window appeared"; exit 1; }

wait_for_page "$window" "$RUN/window.png"
rc=$?
kill -INT $app
wait_until ended $app
[ $rc = 0 ] && echo "the window shows the page"
exit $rc

#!/bin/bash
# The editor's real web view end to end: the test program opens the editor in a window on this
# display and drives its page (see tests/webview/WebViewTest.cpp); its picture of the echo map
# with live meters stays in the run folder (live-meters.png).
set -u
B=$1; RUN=$2
PROGRAM="$B/tests/webview/tamsel_webview_test"
[ -x "$PROGRAM" ] || { echo "not built: $PROGRAM"; exit 1; }
"$PROGRAM" --pictures "$RUN"

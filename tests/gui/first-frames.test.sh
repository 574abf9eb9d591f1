#!/bin/bash
# No white flash when an editor opens: the test program takes pictures of the editor's area as
# fast as the X server gives them, from the window's first appearance until the page's "ready",
# for the first editor of the process and a second one (see tests/webview/WebViewTest.cpp,
# "--first-frames"); the whitest picture of each stays in the run folder. Then a third editor is
# closed while the framework's answer to its web view's resize is still queued, which once
# crashed the process.
set -u
B=$1; RUN=$2
PROGRAM="$B/tests/webview/tamsel_webview_test"
[ -x "$PROGRAM" ] || { echo "not built: $PROGRAM"; exit 1; }
"$PROGRAM" --first-frames --pictures "$RUN"

#!/bin/bash
# The editor never leaves its page: the test program opens the editor with its real web view on
# this display and tries every way off the page (a right-click, script calls, a file address, the
# history keys) through real input where a person would use it (see tests/webview/WebViewTest.cpp,
# "--page-stays"); the picture of the text field's editing menu stays in the run folder.
set -u
B=$1; RUN=$2
PROGRAM="$B/tests/webview/tamsel_webview_test"
[ -x "$PROGRAM" ] || { echo "not built: $PROGRAM"; exit 1; }
"$PROGRAM" --page-stays --pictures "$RUN"

#!/bin/bash
# Preset files end to end through the real web view: save from the page's dialog, the file on
# disk, delete into the trash, imports and the file dialog (tests/webview/WebViewTest.cpp, the
# part "presets").
set -u
B=$1; RUN=$2
PROGRAM="$B/tests/webview/tamsel_webview_test"
[ -x "$PROGRAM" ] || { echo "not built: $PROGRAM"; exit 1; }
"$PROGRAM" --presets

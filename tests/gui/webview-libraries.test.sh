#!/bin/bash
# The standalone application on a machine that has WebKitGTK's runtime packages only, and on one
# that has no WebKitGTK at all. Both are made in a private mount namespace: an overlay over the
# library folder hides the chosen names from this program alone.
#  - runtime packages only (no unversioned lib*.so development links): the page draws and
#    answers "ready" (the editor's answer lists the presets, creating their folder);
#  - no WebKitGTK: the editor shows the plain notice on its background, says it on stderr, and
#    the application quits cleanly when asked to.
set -u
B=$1; RUN=$2
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/window-picture.sh"
APP="$B/TamselDelay_artefacts/Release/Standalone/Tamsel Delay"
[ -x "$APP" ] || { echo "not built: $APP"; exit 1; }
NOTICE="This editor needs WebKitGTK 4.1 (Debian: libwebkit2gtk-4.1-0)"

LIBDIR=$(ldconfig -p | awk '/libwebkit2gtk-4\.1\.so\.0 / { print $NF; exit }')
[ -n "$LIBDIR" ] || { echo "WebKitGTK 4.1 is not installed here"; exit 1; }
LIBDIR=$(dirname "$(readlink -f "$LIBDIR")")

# An overlay's lower layer in which a character device 0/0 (a "whiteout") hides a name.
hidden_names() { # folder names...
    local folder=$1 name
    shift
    mkdir -p "$folder"
    for name in "$@"; do mknod "$folder/$name" c 0 0 || return 1; done
}

# Run as: unshare -m sh -c "$HIDING" sh FOLDER "$LIBDIR" COMMAND...: lays the whiteouts of the
# folder over the library folder, then runs the command in place of the shell.
HIDING='mount -t overlay overlay -o "lowerdir=$1:$2" "$2" && shift 2 && exec "$@"'

probe="$RUN/probe-hidden"
if ! hidden_names "$probe" libwebkit2gtk-4.1.so 2> "$RUN/probe.log" \
    || ! unshare -m sh -c "$HIDING" sh "$probe" "$LIBDIR" test ! -e "$LIBDIR/libwebkit2gtk-4.1.so" 2>> "$RUN/probe.log"; then
    echo "NOTE skipped: this machine does not allow a private mount namespace with an overlay ($(tr '\n' ' ' < "$RUN/probe.log"))"
    exit 0
fi

# Starts the application hiding the folder's names, with a HOME of its own; waits for its window.
start_app() { # label folder
    export HOME="$RUN/home-$1"
    mkdir -p "$HOME"
    unshare -m sh -c "$HIDING" sh "$2" "$LIBDIR" "$APP" > "$RUN/$1.log" 2>&1 &
    app=$!
    window=$(wait_for_window "^Tamsel Delay$" $app)
    kill -0 $app 2> /dev/null || { echo "$1: the application exited early"; cat "$RUN/$1.log"; return 1; }
    [ -n "$window" ] || { echo "$1: no window appeared"; return 1; }
}

# Asks the application to quit (an interrupt) and expects a clean exit.
quit_app() { # label
    kill -INT $app
    wait_until ended $app
    if kill -0 $app 2> /dev/null; then
        echo "FAIL $1: the application did not quit"; kill -KILL $app; return 1
    fi
    wait $app
    local rc=$?
    [ $rc = 0 ] || { echo "FAIL $1: the application exited with $rc"; cat "$RUN/$1.log"; return 1; }
    echo "PASS $1: the application quits cleanly"
}

rc=0

# Runtime packages only: every development link of the library folder is hidden.
runtime="$RUN/runtime-only"
mapfile -t links < <(find "$LIBDIR" -maxdepth 1 -type l -name 'lib*.so' -printf '%f\n')
hidden_names "$runtime" "${links[@]}" || exit 1
echo "NOTE runtime-only: ${#links[@]} development links hidden, among them $(printf '%s\n' "${links[@]}" | grep -E 'webkit2gtk|javascriptcore|soup|gtk-3|glib-2' | tr '\n' ' ')"
if start_app runtime-only "$runtime"; then
    if wait_for_page "$window" "$RUN/runtime-only.png"; then
        echo "PASS runtime-only: the page draws"
    else
        echo "FAIL runtime-only: the page was not drawn"; rc=1
    fi
    presets="$HOME/Documents/Tamsel Delay/Presets"
    wait_until test -d "$presets"
    if [ -d "$presets" ]; then
        echo "PASS runtime-only: the page sent \"ready\" and the editor answered it"
    else
        echo "FAIL runtime-only: no answer to \"ready\" (no presets folder under $HOME)"; rc=1
    fi
    grep -qF "$NOTICE" "$RUN/runtime-only.log" && { echo "FAIL runtime-only: the notice was printed"; rc=1; }
    quit_app runtime-only || rc=1
else
    rc=1
fi

# No WebKitGTK at all: every name of both families is hidden.
absent="$RUN/no-webkit"
mapfile -t names < <(find "$LIBDIR" -maxdepth 1 \( -name 'libwebkit2gtk-4.*' -o -name 'libjavascriptcoregtk-4.*' \) -printf '%f\n')
hidden_names "$absent" "${names[@]}" || exit 1
if start_app no-webkit "$absent"; then
    # Below the application's own title and message bars and above the window's bottom: the
    # editor's background with a line of light text on it, and nothing white. Looked at until it
    # shows, since the first paint of a busy machine may come late.
    notice_drawn() {
        eval "$(xdotool getwindowgeometry --shell "$window")"
        import -window root -crop "${WIDTH}x$HEIGHT+$X+$Y" +repage "$RUN/no-webkit.png" 2> /dev/null
        convert "$RUN/no-webkit.png" -crop "$((WIDTH - 40))x$((HEIGHT - 160))+20+80" +repage "$picture"
        background=$(convert "$picture" -fill black +opaque "#0e061c" -fill white -opaque "#0e061c" -format "%[fx:mean]" info:)
        text=$(convert "$picture" -colorspace gray -threshold 60% -format "%[fx:mean*w*h]" info:)
        white=$(convert "$picture" -fill black +opaque white -format "%[fx:mean]" info:)
        awk -v b="$background" -v t="$text" -v w="$white" 'BEGIN { exit !(b > 0.9 && t > 150 && t < 5000 && w < 0.001) }'
    }
    picture="$RUN/no-webkit-middle.png"
    if wait_until notice_drawn; then
        echo "PASS no-webkit: the notice is drawn on the editor's background"
    else
        echo "FAIL no-webkit: the window does not show the notice"; rc=1
    fi
    echo "NOTE no-webkit picture $picture: background share $background, light pixels $text, white share $white"
    if [ "$(grep -cF "$NOTICE" "$RUN/no-webkit.log")" = 1 ]; then
        echo "PASS no-webkit: the notice is printed once on stderr"
    else
        echo "FAIL no-webkit: the notice was printed $(grep -cF "$NOTICE" "$RUN/no-webkit.log") times"; rc=1
    fi
    quit_app no-webkit || rc=1
else
    rc=1
fi
exit $rc

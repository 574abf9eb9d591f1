# Helpers for GUI tests that look at a window's picture (sourced, not run on its own).
. "$(dirname "${BASH_SOURCE[0]}")/wait.sh"

# Prints the id of the largest visible window whose name matches the pattern (helper windows can
# carry the same name), once it is bigger than a few hundred pixels each way.
largest_window() { # name-pattern
    local best="" area=0 id WIDTH HEIGHT
    for id in $(xdotool search --onlyvisible --name "$1" 2> /dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id")"
        [ $((WIDTH * HEIGHT)) -gt $area ] && { area=$((WIDTH * HEIGHT)); best=$id; }
    done
    [ $area -gt 100000 ] && echo "$best"
}

# Whether the window is gone.
window_closed() { # window-id
    ! xdotool getwindowname "$1" > /dev/null 2>&1
}

# Whether the window is unmapped itself (not only hidden by an unmapped ancestor).
window_unmapped() { # window-id
    xwininfo -id "$1" 2> /dev/null | grep -q "Map State: IsUnMapped"
}

# Prints the id of the web view's own window (its helper process's, embedded) inside the window.
embedded_page() { # window-id
    xwininfo -tree -id "$1" 2> /dev/null | awk '$1 ~ /^0x/ && /juce_linux_subprocess/ { print $1; found = 1; exit } END { exit !found }'
}

# Waits until a window matching the name pattern shows (largest_window); prints its id. Fails
# when the guard passes or the process given, if any, has ended.
wait_for_window() { # name-pattern [pid]
    local found=""
    find_window() {
        found=$(largest_window "$1") && [ -n "$found" ] && return 0
        [ -z "${2:-}" ] || kill -0 "$2" 2> /dev/null || return 0
        return 1
    }
    wait_until find_window "$@" && [ -n "$found" ] && echo "$found"
}

# Whether the window's picture (kept in FILE) holds the page: an empty web view is one flat colour
# (or white), the page thousands.
shows_page() { # file
    import -window root -crop "${WIDTH}x$HEIGHT+$X+$Y" +repage "$1" 2> /dev/null \
        && [ "$(convert "$1" -format %k info:)" -gt 2000 ]
}

# Takes a new picture into FILE, keeping the last one beside it; whether the two are the same.
# The page never stands quite still (the grain around the big knob, the card's tracking band), but
# those change a pixel's colour by less than a tenth; text in a font that arrives, or a picture
# that arrives, changes it by far more than 15 %.
picture_holds() { # file
    mv -f "$1" "$1.before" 2> /dev/null
    import -window root -crop "${WIDTH}x$HEIGHT+$X+$Y" +repage "$1" 2> /dev/null \
        && [ -f "$1.before" ] && [ "$(compare -metric AE -fuzz 15% "$1.before" "$1" null: 2>&1 | cut -d' ' -f1)" = 0 ]
}

# Where the web view's own window stands inside the window: whether it is there, mapped, and its
# size; what tells a page that never loaded from one that is off screen.
page_window_state() { # window-id
    local page
    page=$(embedded_page "$1") || { echo "no web view window inside $1"; return; }
    echo "web view window $page: $(xwininfo -id "$page" 2> /dev/null | awk -F': *' '/Map State|Width|Height/ { printf "%s %s, ", $1, $2 }' | sed 's/^ *//; s/, $//')"
}

# Waits for the window to show the page. Keeps the last picture in FILE and prints a MEASURE
# line; fails when the page never appears or the window is mostly white.
wait_for_page() { # window-id file
    local window=$1 file=$2 colours=0 white=1 start X Y WIDTH HEIGHT
    eval "$(xdotool getwindowgeometry --shell "$window")"
    start=$(date +%s%N)
    if ! wait_until shows_page "$file"; then
        echo "the page never showed in $WAIT_GUARD_SECONDS s ($(convert "$file" -format %k info: 2> /dev/null) colours); $(page_window_state "$window")"
        return 1
    fi
    echo "MEASURE page drawn within $((($(date +%s%N) - start) / 1000000)) ms of the window appearing"
    # the picture that is kept: once the fonts and the knob picture are in, two pictures in a row
    # are the same
    wait_until picture_holds "$file"
    rm -f "$file.before"
    colours=$(convert "$file" -format %k info:)
    white=$(convert "$file" -fill black +opaque white -format "%[fx:mean]" info:)
    echo "NOTE picture $file: $colours colours, white share $white"
    [ "$colours" -gt 2000 ] || { echo "the window shows no page ($colours colours)"; return 1; }
    awk -v w="$white" 'BEGIN { exit !(w < 0.2) }' || { echo "the window is mostly white ($white)"; return 1; }
}

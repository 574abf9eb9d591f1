# Helpers for GUI tests that look at a window's picture (sourced, not run on its own).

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

# Waits for the window to show the page: an empty web view is one flat colour (or white), the page
# holds thousands. Keeps the last picture in FILE and prints a MEASURE line; fails when the page
# never appears or the window is mostly white.
wait_for_page() { # window-id file
    local window=$1 file=$2 colours=0 white=1 i X Y WIDTH HEIGHT
    eval "$(xdotool getwindowgeometry --shell "$window")"
    for i in $(seq 60); do
        sleep 0.25
        import -window root -crop "${WIDTH}x$HEIGHT+$X+$Y" +repage "$file" 2> /dev/null || continue
        colours=$(convert "$file" -format %k info:)
        [ "$colours" -gt 2000 ] && break
    done
    echo "MEASURE page drawn within $((i * 250)) ms of the window appearing"
    # a moment more for the fonts and the knob picture, then the picture that is kept
    sleep 1
    import -window root -crop "${WIDTH}x$HEIGHT+$X+$Y" +repage "$file" 2> /dev/null
    colours=$(convert "$file" -format %k info:)
    white=$(convert "$file" -fill black +opaque white -format "%[fx:mean]" info:)
    echo "NOTE picture $file: $colours colours, white share $white"
    [ "$colours" -gt 2000 ] || { echo "the window shows no page ($colours colours)"; return 1; }
    awk -v w="$white" 'BEGIN { exit !(w < 0.2) }' || { echo "the window is mostly white ($white)"; return 1; }
}

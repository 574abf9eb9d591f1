#!/bin/bash
# The VST3's window inside a real host: Ardour (Debian's ardour package, its own GUI, the dummy
# audio backend) under openbox. A session with the plug-in on a track opens with the plug-in's
# window shown; the test then works that window as a user would:
#   (a) a click on the page, then Space: the host's transport rolls, and Space again stops it;
#       the same once more with a click while the host is busy;
#   (b) a single click on the Feedback value, "40", Return: the plug-in's Feedback becomes 40 %,
#       and Space goes to the host again; the same once more after the host's main window has
#       taken the focus, once with a double click, and once more with a double click while the
#       page lags.
# The host is asked through its OSC surface (transport speed, the plug-in's parameter values).
# openbox focuses the host's window again on every press inside it, so a double click on the
# value (its second press lands in the open entry) must leave the keys with the page too.
set -u
B=$1; RUN=$2
. "$(dirname "$0")/window-picture.sh"
BUNDLE="$B/TamselDelay_artefacts/Release/VST3/Tamsel Delay.vst3"
LOCATE="$B/tests/webview/tamsel_webview_test"
ARDOUR_LIB=/usr/lib/ardour7
for tool in ardour ardour7-lua openbox xdotool python3 ss; do
    command -v $tool > /dev/null || { echo "missing: $tool (scripts/setup.sh installs it)"; exit 1; }
done
[ -d "$BUNDLE" ] || { echo "not built: $BUNDLE"; exit 1; }
[ -x "$LOCATE" ] || { echo "not built: $LOCATE"; exit 1; }
[ -x "$ARDOUR_LIB/ardour-vst3-scanner" ] || { echo "no $ARDOUR_LIB/ardour-vst3-scanner"; exit 1; }

# Where the Feedback value lies inside the editor: the same page at the same size, asked in-process.
"$LOCATE" --print-rect "#k-fb ~ .kval" > "$RUN/locate.log" 2>&1
rect=$(grep "^RECT " "$RUN/locate.log")
[ -n "$rect" ] || { echo "the Feedback value could not be located"; cat "$RUN/locate.log"; exit 1; }
# shellcheck disable=SC2086
set -- $rect
value_x=$(($2 + $4 / 2)) value_y=$(($3 + $5 / 2)) located_width=$7
value_rect=($2 $3 $4 $5)

# The host's user folders: the plug-in, its scan, no first-run wizard, the dummy backend shown
# and started without asking.
mkdir -p "$HOME/.vst3" "$XDG_CONFIG_HOME/ardour7"
# (the copy keeps its times: the host trusts its scan only when it is newer than the module)
cp -rp "$BUNDLE" "$HOME/.vst3/"
LD_LIBRARY_PATH=$ARDOUR_LIB "$ARDOUR_LIB/ardour-vst3-scanner" -f "$HOME/.vst3/Tamsel Delay.vst3" > "$RUN/scan.log" 2>&1 \
    || { echo "the host's scanner failed"; cat "$RUN/scan.log"; exit 1; }
touch "$XDG_CONFIG_HOME/ardour7/.a7"
cat > "$XDG_CONFIG_HOME/ardour7/config" << 'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
  </Config>
</Ardour>
EOF
# Only the dummy backend in the host's library folder, so that it starts without a dialog.
mkdir -p "$RUN/ardour-lib/backends"
for f in "$ARDOUR_LIB"/*; do [ "$(basename "$f")" = backends ] || ln -s "$f" "$RUN/ardour-lib/"; done
ln -s "$ARDOUR_LIB"/backends/libdummy_audiobackend.so "$RUN/ardour-lib/backends/"
sed "s|^export ARDOUR_DLL_PATH=.*|export ARDOUR_DLL_PATH=$RUN/ardour-lib|" "$(command -v ardour)" > "$RUN/ardour"
chmod +x "$RUN/ardour"

# The session: one audio track with the plug-in, the plug-in's window marked open, OSC on and
# answering to the asking port.
cat > "$RUN/session.lua" << 'EOF'
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
AudioEngine:start(false)
local s = assert(create_session(arg[1], arg[2], 48000), "no session")
local track = s:new_audio_track(2, 2, nil, 1, "Echo", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
local plugin = ARDOUR.LuaAPI.new_plugin(s, "Tamsel Delay", ARDOUR.PluginType.VST3, "")
assert(not plugin:isnil(), "the host does not know the plug-in")
assert(track:add_processor_by_index(plugin, 0, nil, true) == 0, "the plug-in was not added")
print("IDS " .. track:to_stateful():id():to_s() .. " " .. plugin:to_stateful():id():to_s())
s:save_state("", false, false, false, false, false)
close_session()
EOF
SESSION="$RUN/session/Keys.ardour"
timeout 120 ardour7-lua "$RUN/session.lua" "$RUN/session" Keys > "$RUN/session.log" 2>&1
ids=$(grep "^IDS " "$RUN/session.log")
{ [ -n "$ids" ] && [ -f "$SESSION" ]; } || { echo "no session was made"; grep -v "^ALSA" "$RUN/session.log" | tail -n 20; exit 1; }
# shellcheck disable=SC2086
python3 - "$SESSION" $ids << 'EOF'
import sys, xml.etree.ElementTree as ET
path, _, route, plugin = sys.argv[1:5]
tree = ET.parse(path)
root = tree.getroot()
extra = root.find("Extra")
ui = ET.SubElement(extra if extra is not None else ET.SubElement(root, "Extra"), "UI")
ET.SubElement(ui, "Window", {"name": f"P-{route}-{plugin}", "visible": "1", "x-off": "40", "y-off": "40", "custom-ui": "1"})
for protocol in root.iter("Protocol"):
    if protocol.get("name", "").startswith("Open Sound Control"):
        protocol.set("active", "1")
        protocol.set("address-only", "0")
tree.write(path, xml_declaration=True, encoding="UTF-8")
EOF

openbox > "$RUN/openbox.log" 2>&1 &
# the window manager announces itself on the root window once it manages the screen
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q "window id"; }
wait_until wm_running || { echo "the window manager did not start"; cat "$RUN/openbox.log"; exit 1; }
"$RUN/ardour" -n -a "$SESSION" > "$RUN/ardour.log" 2>&1 &
ardour=$!

osc_port=""
osc() { python3 "$(dirname "$0")/osc.py" "$osc_port" "$@"; }
speed() { osc /transport_speed | awk '$1 == "/transport_speed" { print $2 }'; }
feedback() { osc /strip/plugin/descriptor 1 1 | awk '$1 == "/strip/plugin/descriptor" && $5 == "Feedback" { print $NF }'; }
# Polls a condition on a value until the guard has passed; prints the last value.
wait_for() { # awk-condition-on-v command...
    local condition=$1 v="" end=$((SECONDS + WAIT_GUARD_SECONDS)); shift
    while [ $SECONDS -lt $end ]; do
        v=$("$@")
        awk -v v="$v" "BEGIN { exit !(v != \"\" && $condition) }" && break
        sleep 0.2
    done
    echo "$v"
    awk -v v="$v" "BEGIN { exit !(v != \"\" && $condition) }"
}

# Whether the X focus lies in the page's own window (the web view's helper) or one of its children.
focus_in_page() {
    local focus
    focus=$(printf '0x%x' "$(xdotool getwindowfocus -f 2> /dev/null || echo 0)")
    [ "$focus" = "$(printf '0x%x' "$page")" ] || xwininfo -children -id "$page" 2> /dev/null | grep -q "^ *$focus "
}
# How many bytes the web view's helper has written to the host that the host has not read yet:
# the page's events wait there while the host is busy. The helper is the host's child started
# with "--juce-gtkwebkitfork-child IN OUT"; the host reads the pipe behind the helper's OUT.
unread_from_helper() {
    python3 - "$ardour" << 'PY'
import fcntl, os, struct, sys, termios
host = sys.argv[1]
for pid in filter(str.isdigit, os.listdir("/proc")):
    try:
        with open(f"/proc/{pid}/stat") as f:
            if f.read().rsplit(")", 1)[1].split()[1] != host:
                continue
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            args = f.read().decode(errors="replace").split("\0")
        if "--juce-gtkwebkitfork-child" not in args:
            continue
        pipe = os.readlink(f"/proc/{pid}/fd/" + args[args.index("--juce-gtkwebkitfork-child") + 2])
        for fd in os.listdir(f"/proc/{host}/fd"):
            if os.readlink(f"/proc/{host}/fd/{fd}") == pipe:
                end = os.open(f"/proc/{host}/fd/{fd}", os.O_RDONLY | os.O_NONBLOCK)
                print(struct.unpack("i", fcntl.ioctl(end, termios.FIONREAD, struct.pack("i", 0)))[0])
                sys.exit(0)
    except (OSError, IndexError):
        continue
PY
}
# Whether no client holds the pointer: a press held by the window manager's grab, or one that
# went to its window and awaits its release, keeps it grabbed; a grab of our own succeeds only
# once every press and release before it has been delivered.
pointer_released() {
    python3 -c '
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XGrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint, ctypes.c_int, ctypes.c_int,
                           ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
x.XUngrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
d = x.XOpenDisplay(None)
if not d:
    sys.exit(1)
# GrabModeAsync for both, no confinement, no cursor, CurrentTime; 0 is GrabSuccess
status = x.XGrabPointer(d, x.XDefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0)
if status == 0:
    x.XUngrabPointer(d, 0)
x.XCloseDisplay(d)
sys.exit(status != 0)'
}
# The Feedback value as the screen shows it, into FILE.
value_picture() { # file
    import -window root -crop "${value_rect[2]}x${value_rect[3]}+$((page_x + value_rect[0]))+$((page_y + value_rect[1]))" \
        +repage "$1" 2> /dev/null
}
# Whether the value looks other than in FILE: the open entry shows its text selected, underlined
# and in another colour, which changes far more than the card's band ever does.
entry_shows() { # file-before
    value_picture "$RUN/value-now.png" \
        && compare -metric AE -fuzz 15% "$1" "$RUN/value-now.png" null: 2>&1 | awk '{ exit !($1 + 0 > 50) }'
}
# Polls until the X focus is in the page (in) or out of it (out), or the guard has passed.
wait_for_focus() { # in|out
    local end=$((SECONDS + WAIT_GUARD_SECONDS))
    while [ $SECONDS -lt $end ]; do
        if focus_in_page; then [ "$1" = in ] && return 0; else [ "$1" = out ] && return 0; fi
        sleep 0.2
    done
    return 1
}

window=$(wait_for_window "^Echo: Tamsel Delay" $ardour)
kill -0 $ardour 2> /dev/null || { echo "the host exited early"; tail -n 30 "$RUN/ardour.log"; exit 1; }
[ -n "$window" ] || { echo "the plug-in's window did not open"; exit 1; }
# The OSC surface listens on 3819 or, when that is taken, on another port of the host's.
for _ in $(seq $((WAIT_GUARD_SECONDS * 5))); do
    for osc_port in $(ss -ulpn 2> /dev/null | grep "pid=$ardour," | awk '{ print $4 }' | sed 's/.*://'); do
        [ -n "$(speed)" ] && break 2
    done
    sleep 0.2
done
[ -n "$(speed)" ] || { echo "the host's OSC surface does not answer"; exit 1; }
echo "NOTE the host's OSC surface answers on port $osc_port"

page=$(wait_for_window "juce_linux_subprocess" $ardour)
[ -n "$page" ] || { echo "the web view's window did not appear"; exit 1; }
wait_for_page "$page" "$RUN/plugin.png" || exit 1
eval "$(xdotool getwindowgeometry --shell "$page")"
[ "$WIDTH" = "$located_width" ] || { echo "the plug-in's page is $WIDTH wide, the located one $located_width"; exit 1; }
page_x=$X page_y=$Y page_w=$WIDTH

# Space starts the host's transport, and Space again stops it.
space_starts_and_stops() { # when
    local now
    xdotool key space
    if now=$(wait_for "v > 0" speed); then
        echo "PASS $1 Space starts the host's transport (speed $now)"
    else
        echo "FAIL $1 Space did not start the host's transport (speed $now)"; rc=1
    fi
    xdotool key space
    if now=$(wait_for "v == 0" speed); then
        echo "PASS $1 Space again stops it"
    else
        echo "FAIL $1 Space again did not stop the host's transport (speed $now)"; rc=1
    fi
}

rc=0
# (a) A click on a bare spot of the page's frame, then Space, twice.
# The page hands the keyboard back after a click outside a text field; Space waits for that.
xdotool mousemove $((page_x + 12)) $((page_y + page_w / 2)) click 1
wait_for_focus out || echo "NOTE the X focus stayed in the page after the click"
space_starts_and_stops "from the plug-in's window"
# The same in a busy host: the host is held while the click goes out and let go once the page's
# answer to the release waits in its pipe, so that answer and the press's request for the focus
# (sent through the X server before it) wait for the host together. The keys must still go back
# to the host.
kill -STOP $ardour
unread=$(unread_from_helper)
[ -n "$unread" ] || { kill -CONT $ardour; echo "FAIL the pipe from the web view's helper to the host was not found"; exit 1; }
xdotool mousemove $((page_x + 12)) $((page_y + page_w / 2 + 6)) click 1
answered=$(wait_for "v > $unread" unread_from_helper)
kill -CONT $ardour
[ "${answered:-0}" -gt "$unread" ] || { echo "FAIL the page's answer to the click never reached the held host ($unread -> ${answered:-nothing} bytes waiting)"; exit 1; }
echo "NOTE the page's answer to the click waited for the held host ($unread -> $answered bytes)"
if wait_for_focus out; then
    echo "PASS after a click while the host was busy, the X focus leaves the page"
else
    echo "FAIL after a click while the host was busy, the X focus stays in the page"; rc=1
fi
space_starts_and_stops "after a click while the host was busy,"

# (b) One click on the Feedback value, a number, Return: first in the plug-in's window as it is,
# then once more after the host's main window has taken the focus (a click into an inactive
# plug-in window, where the window manager activates the host's window at the same moment).
main=$(xdotool search --onlyvisible --name " - Ardour$" | head -n 1)
type_into_feedback() { # text expected-normalised-value [clicks]
    local before after
    before=$(feedback)
    value_picture "$RUN/value-before.png"
    xdotool mousemove $((page_x + value_x)) $((page_y + value_y)) click --repeat "${3:-1}" --delay 150 1
    # Every press must have reached the page before a key goes out: openbox holds each press on
    # the host's window until it has focused that window, so the X focus can still be in the
    # page from the first press of a double click while the second is held. Typed in then, the
    # first digit lands in the entry before the second press does, which selects it, and the next
    # digit replaces it; or it goes to the host. The X focus decides only after that.
    if ! wait_until pointer_released; then
        echo "FAIL the clicks on the Feedback value were never delivered (the pointer stays grabbed)"; rc=1
    fi
    if wait_for_focus in; then
        echo "PASS a click on the Feedback value gives the page the X focus"
    else
        echo "FAIL after a click on the Feedback value the X focus is at $(xdotool getwindowfocus -f), not in the page"; rc=1
    fi
    # The web view hands keys to the page at once, but pointer events one at a time, each once the
    # page has handled the one before: keys typed before the page has handled the click would
    # overtake it and never reach the entry. A user types once the entry shows; so does the test.
    # By then the second press of a double click has reached the page too, ahead of the keys.
    if ! wait_until entry_shows "$RUN/value-before.png"; then
        echo "FAIL the click on the Feedback value never showed its entry"; rc=1
    fi
    xdotool type --delay 60 "$1"
    xdotool key Return
    if after=$(wait_for "v > $2 - 0.005 && v < $2 + 0.005" feedback); then
        echo "PASS typing $1 into the Feedback value sets the plug-in's Feedback ($before -> $after)"
    else
        echo "FAIL typing $1 into the Feedback value did not reach the plug-in ($before -> $after)"; rc=1
    fi
    # After the entry, Space belongs to the host again.
    wait_for_focus out || echo "NOTE the X focus stayed in the page after Return"
    space_starts_and_stops "after the entry"
}
# Feedback runs from 0 to 110 %: 40 % is 0.3636, 25 % is 0.2273, 60 % is 0.5455.
type_into_feedback 40 0.3636
import -window root -crop "${page_w}x$HEIGHT+$page_x+$page_y" +repage "$RUN/typed.png" 2> /dev/null
xdotool windowactivate "$main"
end=$((SECONDS + WAIT_GUARD_SECONDS))
while [ $SECONDS -lt $end ] && [ "$(xdotool getactivewindow 2> /dev/null)" != "$main" ]; do sleep 0.2; done
[ "$(xdotool getactivewindow 2> /dev/null)" = "$main" ] || echo "NOTE the host's main window did not become active"
type_into_feedback 25 0.2273
# A double click: the second press lands in the open entry, and openbox focuses the host's
# window again on it; the page keeps the keys all the same.
type_into_feedback 60 0.5455 2
# The same while the page lags: its web process is held for two seconds from the first press on,
# so the clicks wait in the web view while the X focus moves.
web_process=""
for helper in $(pgrep -P $ardour); do web_process=$(pgrep -P "$helper" -f WebKitWebProcess | head -n 1); [ -n "$web_process" ] && break; done
if [ -n "$web_process" ]; then
    kill -STOP "$web_process"
    ( sleep 2; kill -CONT "$web_process" ) &
    type_into_feedback 30 0.2727 2
else
    echo "FAIL the page's web process was not found under the host"; rc=1
fi

kill $ardour 2> /dev/null
exit $rc

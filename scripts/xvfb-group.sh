#!/bin/bash
# Runs one command under its own Xvfb display, in its own process group, with HOME and the XDG
# folders redirected into a run folder, then kills whatever the command left behind (the web
# view's helper processes would otherwise linger at full CPU when a parent dies abnormally).
#   usage: scripts/xvfb-group.sh RUN_DIR TIMEOUT_SECONDS COMMAND [ARGS...]
# The command's exit code is passed on; 124 means it ran out of time.
set -u
RUN=${1:?usage: xvfb-group.sh RUN_DIR TIMEOUT COMMAND...}; LIMIT=${2:?}; shift 2
mkdir -p "$RUN"
RUN=$(cd "$RUN" && pwd)
export HOME="$RUN/home" XDG_CONFIG_HOME="$RUN/xdg/config" XDG_DATA_HOME="$RUN/xdg/data" XDG_CACHE_HOME="$RUN/xdg/cache"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

# Nothing under test may reach the network: with a fresh HOME every editor starts an update check
# against the maker's feed address. The HTTP client sends every request but those to this machine
# to a closed local port, where it fails at once and without a name lookup.
export all_proxy=http://127.0.0.1:9 ALL_PROXY=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9 \
    HTTPS_PROXY=http://127.0.0.1:9 http_proxy=http://127.0.0.1:9 no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost

. "$(dirname "$0")/xvfb-display.sh"
start_xvfb "$RUN/xvfb.log"
export DISPLAY=$display

timeout -k 5 "$LIMIT" "$@" &
pid=$!
wait $pid
rc=$?
kill -KILL -- -$pid 2> /dev/null
kill $xvfb 2> /dev/null
wait $xvfb 2> /dev/null
exit $rc

# shellcheck shell=bash disable=SC2034  # display and xvfb are what the caller reads
# Starts an Xvfb display on a free number (sourced, not run on its own): sets display (":N") and
# xvfb (the server's process id). The lock file is taken by Xvfb itself, so two runs racing for
# one number make one Xvfb fail, and that run tries the next number. The screen is 1600x1200 unless
# TAMSEL_XVFB_SCREEN names another (WIDTHxHEIGHTxDEPTH).
#   start_xvfb LOG_FILE
start_xvfb() {
    local log=$1 number
    number=$((100 + RANDOM % 300))
    for _ in $(seq 20); do
        while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do number=$((number + 1)); done
        Xvfb ":$number" -screen 0 "${TAMSEL_XVFB_SCREEN:-1600x1200x24}" -nolisten tcp > "$log" 2>&1 &
        xvfb=$!
        for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$number" ] && break; kill -0 $xvfb 2> /dev/null || break; sleep 0.1; done
        kill -0 $xvfb 2> /dev/null && [ -e "/tmp/.X11-unix/X$number" ] && break
        number=$((number + 1))
    done
    display=":$number"
}

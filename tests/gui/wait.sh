# Waiting in the GUI tests (sourced, not run on its own). A test waits for the thing it means,
# polled, never for a fixed time; the guard only ends a hang and lies far beyond what a busy
# machine takes.
WAIT_GUARD_SECONDS=${WAIT_GUARD_SECONDS:-120}

# Runs the command every 50 ms until it succeeds; fails once the guard has passed.
wait_until() { # command...
    local end=$((SECONDS + WAIT_GUARD_SECONDS))
    until "$@"; do
        [ $SECONDS -lt $end ] || return 1
        sleep 0.05
    done
}

# Whether the process has ended.
ended() { # pid
    ! kill -0 "$1" 2> /dev/null
}

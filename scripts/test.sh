#!/bin/bash
# Runs every test: the C++ tests (engine, editor, update) through CTest, the host tests that load
# the built VST3, the page in Chromium, the GUI tests under Xvfb and the sanitizer builds.
# Installs and builds whatever is missing first. Ends with each runner's own summary line and the
# seconds each stage took.
#   usage: scripts/test.sh            (TAMSEL_QUICK=1 skips the sanitizer builds)
# The sanitizer builds take most of a run on a cold cache, so they are built in the background,
# with TAMSEL_CHECK_JOBS processes (half the processors by default), while the other stages run,
# and with every processor once those are done; their tests run at the end.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
B=${TAMSEL_BUILD_DIR:-$ROOT/build}
cd "$ROOT" || exit 1

failed=0
summaries=()
run_start=$SECONDS
timed() { # name command... ; notes how long the command took
    local name=$1 start=$SECONDS rc
    shift
    "$@"
    rc=$?
    summaries+=("$name: $((SECONDS - start)) s")
    return $rc
}

timed "setup" "$ROOT/scripts/setup.sh" || exit 1
timed "build" "$ROOT/scripts/build.sh" "$B" || exit 1

stage() { # name command... ; keeps the runner's last summary line
    local name=$1 start=$SECONDS
    shift
    echo "=== $name"
    local log
    log=$(mktemp)
    "$@" 2>&1 | tee "$log"
    local rc=${PIPESTATUS[0]}
    summaries+=("$name ($((SECONDS - start)) s): $(grep -E '(tests passed|^# (pass|fail) |passed, .* failed)' "$log" | tr '\n' ' ')")
    [ "$rc" = 0 ] || { failed=1; summaries+=("$name: FAILED (exit $rc)"); }
    rm -f "$log"
}

checks=()
if [ -z "${TAMSEL_QUICK:-}" ]; then
    for check in "$ROOT"/scripts/check-*.sh; do
        [ -e "$check" ] && checks+=("$check")
    done
fi
if [ ${#checks[@]} -gt 0 ]; then
    check_jobs=${TAMSEL_CHECK_JOBS:-$(($(nproc) / 2 > 1 ? $(nproc) / 2 : 1))}
    checks_log=$B/check-builds.log
    # a build that starts once the other stages are done takes every processor that memory allows
    foreground_done=$B/.foreground-stages-done
    rm -f "$foreground_done"
    echo "=== sanitizer builds start in the background ($check_jobs jobs; $checks_log)"
    (
        for check in "${checks[@]}"; do
            start=$SECONDS
            jobs=$check_jobs
            if [ -e "$foreground_done" ]; then
                # a sanitized framework module can take 3 GB to compile
                jobs=$(awk '/^MemAvailable:/ { print int($2 / 3145728) }' /proc/meminfo)
                jobs=$((jobs > $(nproc) ? $(nproc) : jobs < check_jobs ? check_jobs : jobs))
            fi
            TAMSEL_CHECK_BUILD_ONLY=1 TAMSEL_JOBS=$jobs "$check"
            echo "$(basename "$check" .sh) build: exit $?, $((SECONDS - start)) s with $jobs jobs"
        done
    ) > "$checks_log" 2>&1 &
    checks_pid=$!
fi

stage "C++ tests" ctest --test-dir "$B" --output-on-failure -j 4 --timeout 600

if [ -d "$ROOT/tests/page" ] && ls "$ROOT"/tests/page/*.test.mjs > /dev/null 2>&1; then
    stage "page tests" env BUILT_PAGE="$B/page/index.html" node --test --test-concurrency=2 "$ROOT"/tests/page/
fi

if ls "$ROOT"/tests/gui/*.test.sh > /dev/null 2>&1; then
    stage "GUI tests" "$ROOT/tests/gui/run.sh" "$B"
fi

if [ ${#checks[@]} -gt 0 ]; then
    touch "$foreground_done"
    echo "=== waiting for the sanitizer builds"
    wait "$checks_pid"
    summaries+=("$(grep -E ' build: exit ' "$checks_log" | tr '\n' ';' | sed 's/;$//')")
    # each script finds its build done (or shows why it failed) and runs its tests
    for check in "${checks[@]}"; do
        stage "$(basename "$check" .sh)" "$check"
    done
fi

echo
echo "=== summary"
printf '%s\n' "${summaries[@]}"
echo "whole run: $((SECONDS - run_start)) s"
exit $failed

#!/bin/bash
# The engine, update and editor tests again, built with ThreadSanitizer. The engine's concurrency
# test runs processBlock while other threads save and restore the state, automate parameters and
# read the published values the way the editor does; the update tests start, cancel and end the
# update checks' threads while the message thread delivers and writes the cache; the editor tests
# build and close editors whose checks run on those threads. Any data race among them fails the
# run. Nothing is suppressed.
# TAMSEL_CHECK_BUILD_ONLY=1 builds the test programs and runs nothing.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
B=$ROOT/build-tsan
mkdir -p "$B"
if ! TAMSEL_CMAKE_ARGS="-DTAMSEL_SANITIZE=thread -DTAMSEL_BUILD_BENCHMARKS=OFF -DTAMSEL_BUILD_HOST_TESTS=OFF" \
    TAMSEL_TARGETS="tamsel_engine_tests tamsel_update_tests tamsel_editor_tests" BUILD_TYPE=RelWithDebInfo \
    TAMSEL_JOBS=${TAMSEL_JOBS:-4} "$ROOT/scripts/build.sh" "$B" > "$B/build.log" 2>&1; then
    tail -n 40 "$B/build.log"
    exit 1
fi
[ -z "${TAMSEL_CHECK_BUILD_ONLY:-}" ] || exit 0
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
# only these programs are built here; the other programs' placeholders are left out
ctest --test-dir "$B" --output-on-failure -j 4 --timeout 600 -L "engine|update|editor" -E '_NOT_BUILT$'

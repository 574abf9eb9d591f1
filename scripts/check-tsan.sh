#!/bin/bash
# The engine tests again, built with ThreadSanitizer: the concurrency test runs processBlock while
# other threads save and restore the state, automate parameters and read the published values the
# way the editor does, so any data race among them fails the run. Nothing is suppressed.
# TAMSEL_CHECK_BUILD_ONLY=1 builds the test program and runs nothing.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
B=$ROOT/build-tsan
mkdir -p "$B"
if ! TAMSEL_CMAKE_ARGS="-DTAMSEL_SANITIZE=thread -DTAMSEL_BUILD_BENCHMARKS=OFF -DTAMSEL_BUILD_HOST_TESTS=OFF" \
    TAMSEL_TARGETS=tamsel_engine_tests BUILD_TYPE=RelWithDebInfo TAMSEL_JOBS=${TAMSEL_JOBS:-4} \
    "$ROOT/scripts/build.sh" "$B" > "$B/build.log" 2>&1; then
    tail -n 40 "$B/build.log"
    exit 1
fi
[ -z "${TAMSEL_CHECK_BUILD_ONLY:-}" ] || exit 0
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
# only the engine program is built here; the other programs' placeholders are left out
ctest --test-dir "$B" --output-on-failure -j 4 --timeout 600 -L engine -E '_NOT_BUILT$'

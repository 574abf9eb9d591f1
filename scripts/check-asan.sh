#!/bin/bash
# The C++ tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer, and the host's
# state tests (hostile and damaged projects) against the VST3 built the same way. Only the
# programs it runs are built. TAMSEL_CHECK_BUILD_ONLY=1 builds them and runs nothing.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
B=$ROOT/build-asan
mkdir -p "$B"
# a folder configured before the host tests were part of this check gets them switched on
[ -f "$B/CMakeCache.txt" ] && cmake "$B" -DTAMSEL_BUILD_HOST_TESTS=ON > /dev/null
if ! TAMSEL_CMAKE_ARGS="-DTAMSEL_SANITIZE=address,undefined -DTAMSEL_BUILD_BENCHMARKS=OFF -DTAMSEL_BUILD_HOST_TESTS=ON" \
    TAMSEL_TARGETS="tamsel_engine_tests tamsel_editor_tests tamsel_update_tests tamsel_framework_tests TamselHostTests" \
    BUILD_TYPE=RelWithDebInfo "$ROOT/scripts/build.sh" "$B" > "$B/build.log" 2>&1; then
    tail -n 40 "$B/build.log"
    exit 1
fi
[ -z "${TAMSEL_CHECK_BUILD_ONLY:-}" ] || exit 0
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$ROOT/tests/ubsan.supp
ctest --test-dir "$B" --output-on-failure -j 4 --timeout 900 -L "engine|editor|update|framework"
ctest --test-dir "$B" --output-on-failure -j 4 --timeout 900 -L host -R "HostState|StateFuzz"

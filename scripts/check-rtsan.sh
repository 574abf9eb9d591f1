#!/bin/bash
# The engine tests again, built with clang's real-time sanitizer. processBlock is marked
# nonblocking in that build, so any allocation, lock or blocking system call made while it runs
# aborts the test that caused it.
# TAMSEL_CHECK_BUILD_ONLY=1 builds the test program and runs nothing.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
B=$ROOT/build-rtsan
mkdir -p "$B"
if ! command -v clang++-22 > /dev/null; then
    echo "check-rtsan: clang++-22 is missing (scripts/setup.sh installs it)" >&2
    exit 1
fi
# The framework's headers hold a template constructor that can never compile, which clang 22
# rejects without an instantiation unless template bodies are parsed when used.
if ! TAMSEL_CMAKE_ARGS="-DCMAKE_C_COMPILER=clang-22 -DCMAKE_CXX_COMPILER=clang++-22 -DCMAKE_CXX_FLAGS=-fdelayed-template-parsing -DTAMSEL_SANITIZE=realtime -DTAMSEL_BUILD_BENCHMARKS=OFF -DTAMSEL_BUILD_HOST_TESTS=OFF" \
    TAMSEL_TARGETS=tamsel_engine_tests BUILD_TYPE=RelWithDebInfo TAMSEL_JOBS=${TAMSEL_JOBS:-4} \
    "$ROOT/scripts/build.sh" "$B" > "$B/build.log" 2>&1; then
    tail -n 40 "$B/build.log"
    exit 1
fi
[ -z "${TAMSEL_CHECK_BUILD_ONLY:-}" ] || exit 0
export RTSAN_OPTIONS=halt_on_error=1
if symbolizer=$(command -v llvm-symbolizer-22 || command -v llvm-symbolizer); then
    RTSAN_OPTIONS="$RTSAN_OPTIONS:external_symbolizer_path=$symbolizer"
fi
# only the engine program is built here; the other programs' placeholders are left out
ctest --test-dir "$B" --output-on-failure -j 4 --timeout 600 -E '_NOT_BUILT$'

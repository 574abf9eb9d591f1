#!/bin/bash
# Configures (once) and builds everything incrementally: both deliverables, the test programs and
# the benchmarks.
#   usage: scripts/build.sh [BUILD_DIR]      (default: build; BUILD_TYPE=Release by default)
#   extra configure options through TAMSEL_CMAKE_ARGS, e.g. "-DTAMSEL_SANITIZE=address,undefined"
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
B=${1:-$ROOT/build}
CACHE=${TAMSEL_CACHE:-$HOME/.cache/tamsel}
JOBS=${TAMSEL_JOBS:-$(nproc)}
export CCACHE_DIR=${CCACHE_DIR:-$CACHE/ccache}
# paths inside the checkout become relative, so every clone and worktree shares cache entries
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$ROOT}
export CCACHE_NOHASHDIR=1

if [ ! -f "$B/build.ninja" ]; then
    launcher=()
    command -v ccache > /dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    # shellcheck disable=SC2086
    cmake -S "$ROOT" -B "$B" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" \
        -DJUCE_SOURCE_TREE="$CACHE/juce" "${launcher[@]}" ${TAMSEL_CMAKE_ARGS:-}
fi
cmake --build "$B" -j "$JOBS" ${TAMSEL_TARGETS:+--target $TAMSEL_TARGETS}

#!/bin/bash
# Runs every test: the C++ tests (engine, editor, update) through CTest, the host tests that load
# the built VST3, the page in Chromium, the GUI tests under Xvfb and the sanitizer builds.
# Installs and builds whatever is missing first. Ends with each runner's own summary line.
#   usage: scripts/test.sh            (TAMSEL_QUICK=1 skips the sanitizer builds)
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
B=${TAMSEL_BUILD_DIR:-$ROOT/build}
cd "$ROOT"

"$ROOT/scripts/setup.sh" || exit 1
"$ROOT/scripts/build.sh" "$B" || exit 1

failed=0
summaries=()
stage() { # name command... ; keeps the runner's last summary line
    local name=$1; shift
    echo "=== $name"
    local log
    log=$(mktemp)
    "$@" 2>&1 | tee "$log"
    local rc=${PIPESTATUS[0]}
    summaries+=("$name: $(grep -E '(tests passed|^# (pass|fail) |passed, .* failed)' "$log" | tr '\n' ' ')")
    [ "$rc" = 0 ] || { failed=1; summaries+=("$name: FAILED (exit $rc)"); }
    rm -f "$log"
}

stage "C++ tests" ctest --test-dir "$B" --output-on-failure -j 4 --timeout 600

if [ -d "$ROOT/tests/page" ] && ls "$ROOT"/tests/page/*.test.mjs > /dev/null 2>&1; then
    stage "page tests" env BUILT_PAGE="$B/page/index.html" node --test --test-concurrency=2 "$ROOT"/tests/page/
fi

if ls "$ROOT"/tests/gui/*.test.sh > /dev/null 2>&1; then
    stage "GUI tests" "$ROOT/tests/gui/run.sh" "$B"
fi

if [ -z "${TAMSEL_QUICK:-}" ]; then
    for check in "$ROOT"/scripts/check-*.sh; do
        [ -e "$check" ] && stage "$(basename "$check" .sh)" "$check"
    done
fi

echo
echo "=== summary"
printf '%s\n' "${summaries[@]}"
exit $failed

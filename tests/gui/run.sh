#!/bin/bash
# Runs every tests/gui/*.test.sh, each under its own Xvfb display and process group with HOME
# redirected (scripts/xvfb-group.sh), and prints "N passed, N failed".
#   usage: tests/gui/run.sh BUILD_DIR [NAME_FILTER]
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
B=$(cd "${1:?usage: run.sh BUILD_DIR [FILTER]}" && pwd)
FILTER=${2:-}
OUT=$B/gui-runs
passed=0; failed=0
for test in "$HERE"/*.test.sh; do
    name=$(basename "$test" .test.sh)
    case "$name" in *"$FILTER"*) ;; *) continue ;; esac
    rm -rf "${OUT:?}/$name"
    mkdir -p "$OUT/$name"
    start=$(date +%s%N)
    "$ROOT/scripts/xvfb-group.sh" "$OUT/$name" 600 "$test" "$B" "$OUT/$name" > "$OUT/$name/test.log" 2>&1
    rc=$?
    ms=$(( ($(date +%s%N) - start) / 1000000 ))
    if [ $rc = 0 ]; then
        passed=$((passed + 1)); echo "PASS $name (${ms} ms)"
    else
        failed=$((failed + 1)); echo "FAIL $name (exit $rc, ${ms} ms); log: $OUT/$name/test.log"
        tail -n 30 "$OUT/$name/test.log" | sed 's/^/    /'
    fi
    grep -E '^(MEASURE|NOTE) ' "$OUT/$name/test.log" | sed 's/^/    /'
done
echo "$passed passed, $failed failed"
[ $failed = 0 ]

#!/bin/bash
# Fetches the JUCE 8 framework source from Debian trixie's source package (Debian's patches
# applied) into the cache folder, once. The system's apt configuration is left untouched: apt runs
# with a private sources list and private state folders.
# The project's patches to the framework (patches/juce/*.patch, in name order) are applied to a
# fresh tree before it is moved into place, and to an already fetched tree that lacks them; a
# patch that is already applied is left alone, and one that no longer applies stops the script.
#   usage: scripts/fetch-juce.sh [OUTDIR]     (default: $TAMSEL_CACHE/juce)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
CACHE=${TAMSEL_CACHE:-$HOME/.cache/tamsel}
OUT=${1:-$CACHE/juce}
PINNED=8.0.6+ds-2

apply_patches() { # tree
    local tree=$1 p
    for p in "$ROOT"/patches/juce/*.patch; do
        [ -e "$p" ] || continue
        if patch -d "$tree" -p1 -F0 -R --dry-run -s -f < "$p" > /dev/null 2>&1; then
            continue
        fi
        if ! patch -d "$tree" -p1 -F0 --dry-run -s -f < "$p" > /dev/null 2>&1; then
            echo "fetch-juce: $(basename "$p") no longer applies to $tree ($(cat "$tree/.tamsel-version" 2>/dev/null || echo unknown version)); update the patch" >&2
            exit 1
        fi
        patch -d "$tree" -p1 -F0 -s -f --no-backup-if-mismatch -r - < "$p"
        echo "fetch-juce: applied $(basename "$p") to $tree"
    done
}

# every engineer's set-up may run this at once on the shared tree
mkdir -p "$(dirname "$OUT")"
exec 9> "$(dirname "$OUT")/.$(basename "$OUT").lock"
flock 9

if [ -f "$OUT/CMakeLists.txt" ] && [ -f "$OUT/.tamsel-version" ]; then
    apply_patches "$OUT"
    exit 0
fi
rm -rf "$OUT"

W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
chmod 755 "$W"   # apt's _apt sandbox user writes there
mkdir -p "$W/lists/partial" "$W/cache/archives/partial" "$W/src"
chown -R _apt "$W/lists" "$W/src" 2>/dev/null || true
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian trixie main" > "$W/sources.list"
APT=(-o Dir::Etc::sourcelist="$W/sources.list" -o Dir::Etc::sourceparts=/nonexistent
     -o Dir::State::Lists="$W/lists" -o Dir::Cache="$W/cache")
apt-get "${APT[@]}" -qq update

# The pinned revision first; trixie serves only its current revision, so fall back to whatever
# 8.0.x it has now, and refuse anything else.
version=$PINNED
if ! (cd "$W/src" && apt-get "${APT[@]}" -qq source --download-only "juce=$version") > "$W/get.log" 2>&1; then
    version=$(apt-cache "${APT[@]}" showsrc juce 2>/dev/null | sed -n 's/^Version: //p' | grep -E '^8\.0\.' | sort -V | tail -n 1 || true)
    if [ -z "$version" ]; then
        echo "fetch-juce: Debian trixie serves no JUCE 8.0.x source package; cannot build." >&2
        exit 1
    fi
    echo "fetch-juce: $PINNED is no longer served; using $version" >&2
    (cd "$W/src" && apt-get "${APT[@]}" -qq source --download-only "juce=$version")
fi

# apt authenticated the .dsc through the signed InRelease; dpkg-source only warns that it cannot
# check the maintainer's inline signature.
dpkg-source --no-copy -x "$W"/src/juce_*.dsc "$W/tree" > "$W/extract.log"
echo "$version" > "$W/tree/.tamsel-version"
apply_patches "$W/tree"
mv "$W/tree" "$OUT"
echo "fetch-juce: JUCE $version in $OUT"

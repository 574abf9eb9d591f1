#!/bin/bash
# Fetches the JUCE 8 framework source from Debian trixie's source package (Debian's patches
# applied) into the cache folder, once. The system's apt configuration is left untouched: apt runs
# with a private sources list and private state folders.
# The project's patches to the framework (patches/juce/*.patch, in name order) are applied to a
# copy of the unpatched tree, which is kept beside it ($OUT.pristine). The patched tree records
# which patches it carries (.tamsel-patches, a hash of their names and contents); when the
# patches change, the tree is made again from the unpatched copy with all of them applied in
# order, and a patch that does not apply stops the script.
#   usage: scripts/fetch-juce.sh [OUTDIR]     (default: $TAMSEL_CACHE/juce)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
CACHE=${TAMSEL_CACHE:-$HOME/.cache/tamsel}
OUT=${1:-$CACHE/juce}
PRISTINE=$OUT.pristine
PINNED=8.0.6+ds-2
PATCHES=("$ROOT"/patches/juce/*.patch)
[ -e "${PATCHES[0]}" ] || PATCHES=()

patch_stamp() {
    local p
    for p in "${PATCHES[@]}"; do basename "$p"; cat "$p"; done | sha256sum | cut -d' ' -f1
}

# Replaces OUT with a copy of the unpatched tree that carries every patch.
make_patched_tree() {
    local new=$OUT.new p
    rm -rf "$new"
    cp -a "$PRISTINE" "$new"
    for p in "${PATCHES[@]}"; do
        if ! patch -d "$new" -p1 -F0 -s -f --no-backup-if-mismatch -r - < "$p" > "$new.log" 2>&1; then
            echo "fetch-juce: $(basename "$p") does not apply to JUCE $(cat "$PRISTINE/.tamsel-version"); update the patch" >&2
            cat "$new.log" >&2
            rm -rf "$new" "$new.log"
            exit 1
        fi
        echo "fetch-juce: applied $(basename "$p")"
    done
    rm -f "$new.log"
    patch_stamp > "$new/.tamsel-patches"
    rm -rf "$OUT.old"
    [ -e "$OUT" ] && mv "$OUT" "$OUT.old"
    mv "$new" "$OUT"
    rm -rf "$OUT.old"
}

# A tree fetched before the unpatched copy was kept carries the patches of its day, applied in
# name order; taking back, in reverse order, each one it carries gives the fetched tree again.
recover_pristine() {
    local work=$PRISTINE.new i p
    rm -rf "$work"
    cp -a "$OUT" "$work"
    rm -f "$work/.tamsel-patches"
    for ((i = ${#PATCHES[@]} - 1; i >= 0; i--)); do
        p=${PATCHES[i]}
        if patch -d "$work" -p1 -F0 -R --dry-run -s -f < "$p" > /dev/null 2>&1; then
            patch -d "$work" -p1 -F0 -R -s -f --no-backup-if-mismatch -r - < "$p"
            echo "fetch-juce: took $(basename "$p") back out of the earlier tree"
        fi
    done
    mv "$work" "$PRISTINE"
}

# Fetches Debian's source package into the unpatched tree.
fetch_pristine() {
    local version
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
    rm -rf "$PRISTINE"
    mv "$W/tree" "$PRISTINE"
}

# every engineer's set-up may run this at once on the shared tree
mkdir -p "$(dirname "$OUT")"
exec 9> "$(dirname "$OUT")/.$(basename "$OUT").lock"
flock 9

if [ -f "$OUT/CMakeLists.txt" ] && [ -f "$OUT/.tamsel-version" ]; then
    [ "$(cat "$OUT/.tamsel-patches" 2> /dev/null)" = "$(patch_stamp)" ] && exit 0
    [ -f "$PRISTINE/.tamsel-version" ] || recover_pristine
elif [ ! -f "$PRISTINE/.tamsel-version" ]; then
    fetch_pristine
fi
make_patched_tree
echo "fetch-juce: JUCE $(cat "$OUT/.tamsel-version") in $OUT, with ${#PATCHES[@]} patches"

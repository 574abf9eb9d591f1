#!/bin/bash
# Fetches the JUCE 8 framework source from Debian trixie's source package (Debian's patches
# applied) into the cache folder, once. The package comes from the Debian archive this machine's
# apt already uses (its mirror, through its proxy settings), asked for trixie's sources; the
# system's apt configuration is left untouched: apt runs with a private sources list and private
# state folders.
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

# The Debian archives this machine's apt takes its packages from, one address a line: every source
# of a release of Debian's own (not its -security, -updates or -backports suites), as apt itself
# reads sources.list and sources.list.d in either format. Sources that apt's last update found to
# be Debian's come first; sources it has no release file for yet follow, and the archive keyring
# sorts out any that are not Debian's.
debian_archives() {
    # shellcheck disable=SC2016 # apt's own field names, not the shell's
    local format='$(REPO_URI)|$(RELEASE)|$(ORIGIN)|$(LABEL)'
    { apt-get indextargets --format "$format"; apt-get indextargets --no-release-info --format "$format"; } 2> /dev/null |
        awk -F'|' '
            function known(v) { return v != "" && substr(v, 1, 2) != "$(" }
            { sub(/\/+$/, "", $1) }
            seen[$1 "|" $2]++ { next }
            $2 ~ /-/ || $1 ~ /^cdrom:/ { next }
            known($3) && $3 != "Debian" { next }
            known($4) && $4 != "Debian" { next }
            { print (known($3) ? 0 : 1) "\t" NR "\t" $1 }' |
        sort -k1,1n -k2,2n | cut -f3 | awk '!listed[$0]++'
}

# Fetches Debian's source package into the unpatched tree.
fetch_pristine() {
    local version archive found="" tried=()
    W=$(mktemp -d)
    trap 'rm -rf "$W"' EXIT
    chmod 755 "$W"   # apt's _apt sandbox user writes there
    mkdir -p "$W/lists/partial" "$W/cache/archives/partial" "$W/src"
    chown -R _apt "$W/lists" "$W/src" 2>/dev/null || true
    # Only the sources list, the lists and the cache are private: apt still reads apt.conf and
    # apt.conf.d, so a proxy or a mirror's credentials set there apply here as well.
    APT=(-o Dir::Etc::sourcelist="$W/sources.list" -o Dir::Etc::sourceparts=/nonexistent
         -o Dir::State::Lists="$W/lists" -o Dir::Cache="$W/cache")

    # The first of the machine's Debian archives that serves trixie's JUCE sources.
    while read -r archive; do
        tried+=("$archive")
        echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $archive trixie main" > "$W/sources.list"
        rm -rf "$W/lists"
        mkdir -p "$W/lists/partial"
        chown -R _apt "$W/lists" 2>/dev/null || true
        if apt-get "${APT[@]}" -qq -o APT::Update::Error-Mode=any update > "$W/update.log" 2>&1 \
            && apt-cache "${APT[@]}" showsrc juce 2> /dev/null | grep -q '^Version: '; then
            found=$archive
            break
        fi
        echo "fetch-juce: $archive does not serve Debian trixie's JUCE sources:" >&2
        sed 's/^/    /' "$W/update.log" >&2
    done < <(debian_archives)

    if [ -z "$found" ]; then
        if [ ${#tried[@]} -eq 0 ]; then
            echo "fetch-juce: apt on this machine uses no Debian archive (see /etc/apt/sources.list and" >&2
            echo "/etc/apt/sources.list.d), so JUCE $PINNED cannot be fetched from Debian trixie's sources." >&2
        else
            echo "fetch-juce: no source for JUCE $PINNED: none of this machine's Debian archives" >&2
            echo "(${tried[*]}) serves Debian trixie's JUCE source package." >&2
        fi
        exit 1
    fi
    echo "fetch-juce: fetching from $found"

    # The pinned revision first; trixie serves only its current revision, so fall back to whatever
    # 8.0.x it has now, and refuse anything else.
    version=$PINNED
    if ! (cd "$W/src" && apt-get "${APT[@]}" -qq source --download-only "juce=$version") > "$W/get.log" 2>&1; then
        version=$(apt-cache "${APT[@]}" showsrc juce 2>/dev/null | sed -n 's/^Version: //p' | grep -E '^8\.0\.' | sort -V | tail -n 1 || true)
        if [ -z "$version" ]; then
            echo "fetch-juce: no source for JUCE $PINNED: $found serves no JUCE 8.0.x source package for Debian trixie." >&2
            exit 1
        fi
        echo "fetch-juce: $found no longer serves JUCE $PINNED; using $version" >&2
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

if [ -f "$OUT/CMakeLists.txt" ] && [ -f "$OUT/.tamsel-version" ] \
    && [ "$(cat "$OUT/.tamsel-patches" 2> /dev/null)" = "$(patch_stamp)" ]; then
    exit 0
fi
[ -f "$PRISTINE/.tamsel-version" ] || fetch_pristine
make_patched_tree
echo "fetch-juce: JUCE $(cat "$OUT/.tamsel-version") in $OUT, with ${#PATCHES[@]} patches"

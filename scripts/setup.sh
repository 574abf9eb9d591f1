#!/bin/bash
# Installs everything the build and the tests need, once: Debian packages, the framework source
# (into the cache folder) and the page's npm packages (from the committed lock file).
# Safe to run again: each step is skipped when its result is already there.
#   usage: scripts/setup.sh
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
CACHE=${TAMSEL_CACHE:-$HOME/.cache/tamsel}
mkdir -p "$CACHE"

PACKAGES=(
    # toolchain
    g++ cmake ninja-build pkg-config ccache dpkg-dev debian-archive-keyring patch
    # the framework's Linux dependencies (web view, GUI, audio, networking)
    libwebkit2gtk-4.1-dev libgtk-3-dev libasound2-dev libcurl4-openssl-dev
    libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
    libxcursor-dev libxcomposite-dev libxext-dev libgl-dev zlib1g-dev libpng-dev libjpeg-dev
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool x11-apps imagemagick chromium python3
    # a real host for the keyboard test of the plug-in window
    ardour openbox iproute2 x11-utils
    # real-time sanitizer build of the engine
    clang-22 libclang-rt-22-dev
)
command -v node > /dev/null && command -v npm > /dev/null || PACKAGES+=(nodejs npm)

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends --no-upgrade "${missing[@]}" > "$CACHE/apt.log"
fi

"$ROOT/scripts/fetch-juce.sh"

# npm packages of the page build and the browser tests, reinstalled only when the lock changes
if [ -f "$ROOT/package-lock.json" ]; then
    stamp="$ROOT/node_modules/.tamsel-lock.sha"
    sum=$(sha256sum "$ROOT/package-lock.json" | cut -d' ' -f1)
    if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$sum" ]; then
        (cd "$ROOT" && npm ci --no-audit --no-fund --loglevel=error)
        echo "$sum" > "$stamp"
    fi
fi

#!/bin/bash
# The main job: installs what is missing, builds both deliverables and starts the standalone
# application. Needs a display; without one it says so and stops.
#   usage: scripts/run.sh
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
B=${TAMSEL_BUILD_DIR:-$ROOT/build}
"$ROOT/scripts/setup.sh"
"$ROOT/scripts/build.sh" "$B"
echo "VST3 plug-in: $B/TamselDelay_artefacts/Release/VST3/Tamsel Delay.vst3"
echo "Standalone:   $B/TamselDelay_artefacts/Release/Standalone/Tamsel Delay"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run: no display (DISPLAY is not set), so the standalone application cannot open its window." >&2
    echo "run: start it from a desktop session, or run it under Xvfb: scripts/xvfb-group.sh <folder> <seconds> \"$B/TamselDelay_artefacts/Release/Standalone/Tamsel Delay\"" >&2
    exit 2
fi
exec "$B/TamselDelay_artefacts/Release/Standalone/Tamsel Delay"

#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless.
# Extra arguments go to ctest (for example: -L foundation).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
started=$(date +%s)
"$root/scripts/build.sh"
took=$(($(date +%s) - started))
# CI's log shows how long the build took (a 2-core runner must stay inside its limit).
printf 'build took %dm%02ds (%s jobs)\n' $((took / 60)) $((took % 60)) "${JOBS:-$(nproc)}"
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure -j "${JOBS:-$(nproc)}" "$@"

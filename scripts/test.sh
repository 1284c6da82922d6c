#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless.
# Extra arguments go to ctest (for example: -L foundation); without any, the
# sign-in, session and state tests then run again on one CPU.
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
# The sign-in and the state it decodes once more on one CPU, where Qt's global
# thread pool has a single thread: a decode that waits on its own pool hangs there.
if [ $# -eq 0 ]; then
  echo "The sign-in, session and state tests on one CPU:"
  taskset -c 0 ctest --output-on-failure -j 2 -L 'state|session|signin'
fi

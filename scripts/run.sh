#!/usr/bin/env bash
# Installs what is missing, builds, and starts the client.
#   scripts/run.sh            starts the local demo service and the client pointed at it
#   scripts/run.sh <host>     starts the client alone against that service host
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

client="$build/host/ZUNO云栖"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: starting under Xvfb (screen :99)." >&2
  Xvfb :99 -screen 0 1400x900x24 >/dev/null 2>&1 &
  export DISPLAY=:99
  sleep 1
fi

if [ $# -ge 1 ]; then
  ZUNO_DEFAULT_HOST="$1" exec "$client"
fi

# The local demo: the fake chat service with its seeded data, on loopback.
info="$(mktemp)"
"$build/tests/fakeserver/zuno-fake-server" --demo --info "$info" &
server=$!
trap 'kill $server 2>/dev/null || true; rm -f "$info"' EXIT
for _ in $(seq 50); do
  grep -q '^sha256=' "$info" 2>/dev/null && break
  sleep 0.1
done
port="$(sed -n 's/^port=//p' "$info")"
sha="$(sed -n 's/^sha256=//p' "$info")"
export ZUNO_DEFAULT_HOST="zuno.test:$port"
export ZUNO_PROXY="http://127.0.0.1:$port"
export ZUNO_CERT_SHA256="$sha"
export ZUNO_DATA_DIR="${ZUNO_DATA_DIR:-$HOME/.local/share/zuno-demo}"
"$client"

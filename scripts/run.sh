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

# "zuno://" links open the client: a .desktop handler for x-scheme-handler/zuno.
# A link opened while the client runs is handed to the running client.
install_link_handler() {
  local apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
  local file="$apps/zuno-yunqi.desktop"
  mkdir -p "$apps"
  cat >"$file" <<DESKTOP
[Desktop Entry]
Type=Application
Name=ZUNO云栖
Exec="$client" %u
Terminal=false
NoDisplay=true
MimeType=x-scheme-handler/zuno;
Categories=Network;Chat;
DESKTOP
  if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database "$apps" >/dev/null 2>&1 || true
  fi
  if command -v xdg-mime >/dev/null 2>&1; then
    xdg-mime default zuno-yunqi.desktop x-scheme-handler/zuno >/dev/null 2>&1 || true
  fi
}
install_link_handler

xvfb=""
cleanup() {
  if [ -n "${server:-}" ]; then kill "$server" 2>/dev/null || true; fi
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
  if [ -n "${info:-}" ]; then rm -f "$info"; fi
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  # A free display number, chosen by Xvfb itself.
  dfile="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$dfile" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do
    [ -s "$dfile" ] && break
    sleep 0.1
  done
  display="$(head -n1 "$dfile")"
  rm -f "$dfile"
  if [ -z "$display" ]; then
    echo "No display found and Xvfb did not start." >&2
    exit 1
  fi
  export DISPLAY=":$display"
  echo "No display found: running under Xvfb on $DISPLAY." >&2
fi

if [ $# -ge 1 ]; then
  ZUNO_DEFAULT_HOST="$1" "$client"
  exit $?
fi

# The web engine (mini-apps, voice rooms outside spaces) does not start as root
# with its sandbox. The local demo shows only the client's own pages, so as root
# it runs the engine without one; the client never decides that by itself, and
# against a real host (above) the choice is left to whoever starts it.
if [ "$(id -u)" -eq 0 ] && [ -z "${QTWEBENGINE_DISABLE_SANDBOX+set}" ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
  echo "Running as root: the demo's web pages run without the web engine's sandbox." >&2
fi

# The local demo: the fake chat service with its seeded data, on loopback. The
# client reaches its "zuno.test" host (and "admin.zuno.test") through the
# service acting as its proxy, and admits the service's certificate by its
# SHA-256.
info="$(mktemp)"
"$build/tests/fakeserver/zuno-fake-server" --demo --info "$info" &
server=$!
for _ in $(seq 50); do
  grep -q '^sha256=' "$info" 2>/dev/null && break
  sleep 0.1
done
if ! grep -q '^sha256=' "$info"; then
  echo "The demo service did not start." >&2
  exit 1
fi
port="$(sed -n 's/^port=//p' "$info")"
sha="$(sed -n 's/^sha256=//p' "$info")"
export ZUNO_DEFAULT_HOST="zuno.test:$port"
export ZUNO_PROXY="http://127.0.0.1:$port"
export ZUNO_CERT_SHA256="$sha"
export ZUNO_DATA_DIR="${ZUNO_DATA_DIR:-$HOME/.local/share/zuno-demo}"
export ZUNO_KEYCHAIN_SERVICE="${ZUNO_KEYCHAIN_SERVICE:-cn.zuno.yunqi.demo}"
"$client"

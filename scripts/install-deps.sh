#!/usr/bin/env bash
# Installs the Debian packages the client needs to build, run and be tested.
# Calls apt-get only when something is missing; fetches the pinned voice SDK once.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-webengine-dev qt6-webchannel-dev
  qt6-multimedia-dev qt6-httpserver-dev qt6-positioning-dev qt6-svg-dev libqt6sql6-sqlite
  qtkeychain-qt6-dev qcoro-qt6-dev libqrencode-dev libbenchmark-dev
  fonts-noto-cjk fonts-noto-color-emoji xvfb xauth x11-utils openssl zbar-tools
  # The screens tests read which font files their font configuration admits with fc-list.
  fontconfig
  # taskset: the test script runs the sign-in and state tests again on one CPU.
  util-linux
  # Code spans are set in DejaVu Sans Mono.
  fonts-dejavu-core
  # Every interface icon is a glyph of the Material Icons font.
  fonts-material-design-icons-iconfont
  # Qt's own Chinese texts for stock menus and dialogs (a field's context menu, the file dialog).
  qt6-translations-l10n
  # Qt Multimedia's ffmpeg backend (the one the audio module chooses) ships here.
  libqt6multimedia6
  # Voice messages are encoded (AAC, MPEG-4) by FFmpeg's libraries; the tests decode them back.
  libavcodec-dev libavformat-dev libavutil-dev libswresample-dev
  # The voice recorder reads the microphone through libpulse.
  libpulse-dev
  # bench/bench_voice and the voice recorder's test record from a PulseAudio daemon of their own.
  pulseaudio pulseaudio-utils
  # Large PNG pictures are decoded row by row with libpng.
  libpng-dev
  # WebP and TIFF pictures.
  qt6-image-formats-plugins
  # The keychain: qtkeychain reaches the Secret Service through libsecret; the
  # keychain test runs its own session bus and gnome-keyring.
  libsecret-1-0 dbus-daemon gnome-keyring
)
# The voice rooms' JavaScript SDK comes from the npm registry (below): Debian's
# npm unless an npm is on PATH already.
if ! command -v npm >/dev/null; then
  PACKAGES+=(npm)
fi
if [ "${1:-}" = "--fuzz" ]; then
  PACKAGES+=(clang-14 libclang-rt-14-dev)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -ne 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
  fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The voice rooms' page runs the media server's JavaScript SDK, pinned. Only its
# browser build (UMD) and its licence are kept, in a folder git ignores; the
# build embeds them. The tarball must match both the hash pinned here and the
# one the registry publishes for that version.
LIVEKIT_VERSION=2.25.0
LIVEKIT_INTEGRITY="sha512-QrXeBqrTCPujCu7uMmT9DXOIYTCGz0Ig90EGJx4B05fhQX3BLZJzAbEpRqvFwhQZyQV5uf2KeYsjeVo6as1kZw=="
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
LIVEKIT_DIR="$ROOT/third_party/livekit-client"
if [ "$(cat "$LIVEKIT_DIR/VERSION" 2>/dev/null || true)" != "$LIVEKIT_VERSION" ] \
   || [ ! -s "$LIVEKIT_DIR/livekit-client.umd.js" ] || [ ! -s "$LIVEKIT_DIR/LICENSE" ]; then
  echo "Fetching livekit-client $LIVEKIT_VERSION"
  if ! command -v npm >/dev/null; then
    echo "npm is needed to fetch livekit-client (Debian: apt-get install npm)" >&2
    exit 1
  fi
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  published="$(cd "$work" && npm view "livekit-client@$LIVEKIT_VERSION" dist.integrity)"
  if [ "$published" != "$LIVEKIT_INTEGRITY" ]; then
    echo "livekit-client $LIVEKIT_VERSION: the registry publishes $published, expected $LIVEKIT_INTEGRITY" >&2
    exit 1
  fi
  tarball="$(cd "$work" && npm pack --silent "livekit-client@$LIVEKIT_VERSION" | tail -n 1)"
  actual="sha512-$(openssl dgst -sha512 -binary "$work/$tarball" | base64 -w0)"
  if [ "$actual" != "$LIVEKIT_INTEGRITY" ]; then
    echo "livekit-client $LIVEKIT_VERSION: the tarball hashes to $actual, expected $LIVEKIT_INTEGRITY" >&2
    exit 1
  fi
  tar -xzf "$work/$tarball" -C "$work" package/dist/livekit-client.umd.js package/LICENSE
  mkdir -p "$LIVEKIT_DIR"
  cp "$work/package/dist/livekit-client.umd.js" "$work/package/LICENSE" "$LIVEKIT_DIR/"
  echo "$LIVEKIT_VERSION" > "$LIVEKIT_DIR/VERSION"
fi

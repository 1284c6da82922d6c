#!/usr/bin/env bash
# Installs the Debian packages the client needs to build, run and be tested.
# Calls apt-get only when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-webengine-dev qt6-webchannel-dev
  qt6-multimedia-dev qt6-httpserver-dev qt6-positioning-dev qt6-svg-dev libqt6sql6-sqlite
  qtkeychain-qt6-dev qcoro-qt6-dev libqrencode-dev libbenchmark-dev
  fonts-noto-cjk fonts-noto-color-emoji xvfb xauth x11-utils openssl zbar-tools
  # Qt Multimedia's ffmpeg backend (the one the audio module chooses) ships here.
  libqt6multimedia6
  # WebP and TIFF pictures.
  qt6-image-formats-plugins
  # The keychain: qtkeychain reaches the Secret Service through libsecret; the
  # keychain test runs its own session bus and gnome-keyring.
  libsecret-1-0 dbus-daemon gnome-keyring
)
if [ "${1:-}" = "--fuzz" ]; then
  PACKAGES+=(clang-14 libclang-rt-14-dev)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev
  qt6-serialport-dev qt6-connectivity-dev qt6-charts-dev qt6-multimedia-dev
  qt6-qpa-plugins qt6-image-formats-plugins libgl-dev
  libhidapi-dev libssl-dev openssl
  googletest libgtest-dev libgmock-dev
  binutils sox python3
  simavr libsimavr-dev arduino-core-avr
  xvfb xauth fonts-dejavu-core libxtst-dev libxcb1-dev openbox x11-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

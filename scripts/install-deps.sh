#!/usr/bin/env bash
# Installs the Debian 12 packages the board, its simulator and its tests need.
# Only what is missing is installed, so a second run is quick.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev libgl-dev qt6-translations-l10n
  # faces: "7 Segment" is drawn with DSEG7, "Arial" with Liberation Sans
  fonts-dseg fonts-liberation2 fontconfig
  # tests: GoogleTest, an independent Modbus peer, a real X display
  libgtest-dev libgmock-dev libmodbus-dev mbpoll
  xvfb xauth xdotool imagemagick x11-utils
  # a busy machine beside the end-to-end tests (scripts/stress-e2e.sh)
  stress-ng
  # the tray under Xvfb (trayer is its notification area), desktop entries
  trayer desktop-file-utils
  # the tray through StatusNotifierItem: a session bus, a watcher and a host
  dbus-x11 haskell-status-notifier-item-utils haskell-gtk-sni-tray-utils
  # fuzzing (libFuzzer) and sanitizers
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

#!/usr/bin/env bash
# Installs the Debian 12 packages the board, its simulator and its tests need,
# and any named on the command line besides. Only what is missing is
# installed, so a second run is quick. With --board, only what building and
# running the board needs: the line's PC gets no test tools (the mosquitto
# package, for one, would start a broker of its own there).
#   bash scripts/install-deps.sh [--board] [PACKAGE...]
set -euo pipefail
source "$(dirname "$0")/lib.sh"

board=(
  # build
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev libgl-dev qt6-translations-l10n
  # the MQTT client (libmosquitto, the Eclipse Mosquitto client library)
  libmosquitto-dev
  # systemd's notify protocol (sd_notify) for running as a supervised service
  libsystemd-dev
  # faces: "7 Segment" is drawn with DSEG7, "Arial" with Liberation Sans
  fonts-dseg fonts-liberation2 fontconfig
  # the screen kept awake: the X screen saver extension's client library
  # (its header; the library is loaded at run time),
  # Qt's platform interface for the window's Wayland surface, and the
  # idle-inhibit protocol with its scanner and client library; Qt's Wayland
  # platform to run there at all
  libxss-dev qt6-base-private-dev libwayland-dev wayland-protocols qt6-wayland
)
tests=(
  # tests: GoogleTest, an independent Modbus peer, a real X display
  libgtest-dev libgmock-dev libmodbus-dev mbpoll
  # tests: a second independent Modbus TCP peer, pymodbus (its server
  # imports the serial modules even for TCP)
  python3-pymodbus python3-serial python3-serial-asyncio
  # tests: a real MQTT broker, its clients and a throw-away CA for TLS
  mosquitto mosquitto-clients openssl
  xvfb xauth xdotool imagemagick x11-utils
  # the end-to-end tests read the production record with Python's csv module
  python3
  # a busy machine beside the end-to-end tests (scripts/stress-e2e.sh)
  stress-ng
  # the tray under Xvfb (trayer is its notification area), desktop entries
  trayer desktop-file-utils
  # the tray through StatusNotifierItem: a session bus, a watcher and a host
  dbus-x11 haskell-status-notifier-item-utils haskell-gtk-sni-tray-utils
  # a Wayland compositor for the board on Wayland (its kiosk and desktop
  # shells, drawn into an X window inside Xvfb) and for the bench
  weston
  # the service: systemd-analyze verifies the unit
  systemd
  # the screen kept awake: xset for the X screen saver, a session bus of
  # the test's own, twm (with the core fonts it draws with) as a window
  # manager that takes a minimised window off the screen, cage (with the
  # Xwayland it insists on) as a Wayland compositor with idle inhibition
  x11-xserver-utils dbus-daemon twm xfonts-base cage xwayland
  # fuzzing (libFuzzer) and sanitizers
  clang libclang-rt-14-dev
  # the board's pace end to end: started at a chosen wall-clock time
  # (libfaketime), the monotonic clock left real
  faketime
)

if [ "${1:-}" = --board ]; then
  shift
  install_missing "${board[@]}" "$@"
else
  install_missing "${board[@]}" "${tests[@]}" "$@"
fi

#!/usr/bin/env bash
# Installs, builds and starts the board on this display. The board runs from
# run/, where its settings file (run/morvex-counter.ini) stays between runs.
# While no real counting device is configured there (no "Port" key, or the
# one this script put there), the simulated device serves the board.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

bash scripts/build.sh

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: start this from a desktop session (or set DISPLAY)." >&2
  exit 1
fi

mkdir -p run
install -m 0755 "$BUILD/app/morvex-counter" run/morvex-counter
ini=run/morvex-counter.ini
device="$PWD/run/device"

port_rc=0
port=$("$BUILD/settings/morvex-ini" "$ini" get Program Port) || port_rc=$?
if [ "$port_rc" = 3 ] || [ "$port" = "$device" ]; then
  "$BUILD/settings/morvex-ini" "$ini" set Program Port "$device"
  start_sim "$BUILD/sim/morvex-sim" "$device" run/sim.log --count 0 --rate 1 </dev/null
  trap 'kill "$SIM_PID" 2>/dev/null || true; wait "$SIM_PID" 2>/dev/null || true' EXIT
  echo "Simulated counting device on $device (one piece a second)."
else
  echo "Counting device on $port."
fi

run/morvex-counter

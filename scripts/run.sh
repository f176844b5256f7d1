#!/usr/bin/env bash
# Installs, builds and starts the board on this display. The board runs from
# run/, where its settings file (run/morvex-counter.ini) stays between runs.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh

mkdir -p run
install -m 0755 build/app/morvex-counter run/morvex-counter

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: start this from a desktop session (or set DISPLAY)." >&2
  exit 1
fi
exec run/morvex-counter

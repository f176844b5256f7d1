#!/usr/bin/env bash
# Installs, builds and runs every test: unit, widget (offscreen) and
# end-to-end (the real program under Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)" "$@"

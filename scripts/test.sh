#!/usr/bin/env bash
# Installs, builds and runs every test: unit, widget (offscreen), end-to-end
# (the real program under Xvfb), a short fault soak and power-loss run; then
# the whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer,
# the link under ThreadSanitizer, and a short run of each fuzzer.
#   bash scripts/test.sh [--quick]   (--quick: the first part only)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

quick=0
if [ "${1:-}" = "--quick" ]; then
  quick=1
  shift
fi

bash scripts/build.sh
ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)" "$@"
[ "$quick" = 1 ] && exit 0

bash scripts/sanitize.sh
bash scripts/fuzz.sh 30

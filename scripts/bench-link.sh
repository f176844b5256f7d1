#!/usr/bin/env bash
# Benchmark of the device link on a line paced at 9600 baud: polls per second
# against the line's limit, and the time from a count change in the device to
# the new count on the board. Prints figures and asserts nothing; it is not
# one of the tests. Builds what it needs into build/ (BUILD_DIR to change).
#   bash scripts/bench-link.sh [--seconds S] [--changes N] [--seed N]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}

bash scripts/install-deps.sh
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake -S . -B "$build" -G Ninja && cmake --build "$build" -j "$(nproc)" --target morvex-bench-link; } >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
"$build/bench/morvex-bench-link" "$@"

#!/usr/bin/env bash
# Benchmark of the device link on a line paced at 9600 baud, then over Modbus
# TCP and RTU over TCP: polls per second against the limit, and the time from
# a count change in the device to the new count on the board, side by side. Prints figures and asserts nothing; it is not
# one of the tests. Builds what it needs into build/ (BUILD_DIR to change).
#   bash scripts/bench-link.sh [--seconds S] [--changes N] [--seed N] [--transport serial|tcp|rtu+tcp]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
BUILD=${BUILD_DIR:-$BUILD}

bash scripts/install-deps.sh
quietly "$BUILD/build.log" build_shared morvex-bench-link
"$BUILD/bench/morvex-bench-link" "$@"

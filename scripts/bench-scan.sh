#!/usr/bin/env bash
# morvex-scan's estimate against the clock: scans of a port with nothing on
# it, the estimate, the time taken, and the worst gap between the time left
# shown and the time the rest took. Prints figures and asserts nothing; run
# it beside stress-ng to see a busy machine. Builds what it needs into
# build/ (BUILD_DIR to change).
#   bash scripts/bench-scan.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
BUILD=${BUILD_DIR:-$BUILD}

bash scripts/install-deps.sh
quietly "$BUILD/build.log" build_shared morvex-bench-scan
"$BUILD/bench/morvex-bench-scan" "$@"

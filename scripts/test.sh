#!/usr/bin/env bash
# Installs, builds and runs every test: unit, widget (offscreen) and
# end-to-end (the real program under Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)" "$@"

# The hand-over between the board and the link thread, under ThreadSanitizer
# (the link is Qt-free, so this build is small).
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVEX_WITH_GUI=OFF -DMORVEX_TSAN=ON
cmake --build build-tsan -j "$(nproc)" --target link_handover_tsan
ctest --test-dir build-tsan --output-on-failure -R '^tsan\.'

#!/usr/bin/env bash
# The sanitizer runs:
#   - everything built with AddressSanitizer and UndefinedBehaviorSanitizer
#     (build-asan), and the whole test suite run on it;
#   - the Qt-free build with ThreadSanitizer (build-tsan), and the link tests
#     (the hand-over among them), the stale-reply tests, a soak and the
#     publisher's tests (its thread against a real broker) run on it.
# Any report fails the run. Leaks that are not ours, and the objects the
# board keeps for ever on purpose, are listed in tests/reliability/lsan.supp;
# what ThreadSanitizer finds in libraries not ours, in tsan.supp.
#   bash scripts/sanitize.sh [extra ctest arguments for the ASan suite]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
jobs=$(nproc)

bash scripts/install-deps.sh

# -O1 and line tables only: the build is most of the time this run takes,
# and the reports still name file and line.
echo "== ASan/UBSan: building everything into build-asan"
build_folder build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVEX_SANITIZE=ON \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1"

export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/reliability/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
echo "== ASan/UBSan: the whole test suite"
ctest --test-dir build-asan --output-on-failure -j "$jobs" "$@"

echo "== TSan: building the link's tests into build-tsan"
build_folder build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVEX_WITH_GUI=OFF \
  -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_C_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread \
  -- link_tests stale_reply_tests morvex-sim morvex-soak publish_tests

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/reliability/tsan.supp"
echo "== TSan: link and stale-reply tests"
build-tsan/tests/link/link_tests --gtest_brief=1
build-tsan/tests/reliability/stale_reply_tests --gtest_brief=1
echo "== TSan: the MQTT publisher and the record"
build-tsan/tests/publish/publish_tests --gtest_brief=1
echo "== TSan: the link thread against morvex-sim with faults, 20 s"
build-tsan/tests/reliability/morvex-soak --seconds 20 --checkpoint 5
echo "== Sanitizers: no report"

#!/usr/bin/env bash
# The reliability proofs in one run, each saying what it tried and found:
#   - the fault soak: the link against morvex-sim on a paced line, a fifth of
#     the replies faulted, corrections meanwhile;
#   - the libFuzzer targets (scripts/fuzz.sh);
#   - the whole test suite under ASan/UBSan and the link under TSan
#     (scripts/sanitize.sh);
#   - power loss during "Ulož nastavení";
#   - the production record while the real board is killed beside a
#     counting device, under Xvfb;
#   - hostile settings files, offscreen and on the real board under Xvfb.
# Exit code 1 on any finding.
#   bash scripts/reliability.sh [--minutes M (5)] [--fuzz-seconds S (120 per target)]
#                               [--kills N (300)] [--record-kills N (40)] [--no-sanitizers]
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

minutes=5 fuzz_seconds=120 kills=300 record_kills=40 sanitizers=1
while [ $# -gt 0 ]; do
  case $1 in
    --minutes) minutes=$2; shift 2 ;;
    --fuzz-seconds) fuzz_seconds=$2; shift 2 ;;
    --kills) kills=$2; shift 2 ;;
    --record-kills) record_kills=$2; shift 2 ;;
    --no-sanitizers) sanitizers=0; shift ;;
    *) echo "usage: $0 [--minutes M] [--fuzz-seconds S] [--kills N] [--record-kills N] [--no-sanitizers]" >&2; exit 2 ;;
  esac
done

bash scripts/install-deps.sh || exit 2
echo "== Building into $BUILD"
quietly "$BUILD/build.log" build_shared morvex-soak morvex-power-loss hostile_settings_tests \
  morvex-counter morvex-sim morvex-ini || { echo "the build failed"; exit 2; }

results=()
failed=0
# step TITLE COMMAND...: runs one proof, its output as it goes.
step() {
  local title=$1 start=$SECONDS
  shift
  echo
  echo "== $title"
  if "$@"; then
    results+=("$(printf '%-44s no finding (%d s)' "$title" $((SECONDS - start)))")
  else
    results+=("$(printf '%-44s FINDING (%d s), see above' "$title" $((SECONDS - start)))")
    failed=1
  fi
}

hostile() {
  echo "   binary garbage, unreadable and extreme numbers, a 10 MB line, a thousand sections, markup in"
  echo "   captions and the product, a Port naming a regular file, a folder, /dev/null, a named pipe:"
  mkdir -p -m 0700 "$BUILD/runtime"
  QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$PWD/$BUILD/runtime \
    "$BUILD/tests/reliability/hostile_settings_tests" --gtest_brief=1 | sed 's/^/   /' &&
    echo "   the real board on a garbage file, under Xvfb:" &&
    bash tests/reliability/garbage_e2e.sh "$BUILD/app/morvex-counter" | sed 's/^/   /'
}

step "Fault soak, $minutes min" "$BUILD/tests/reliability/morvex-soak" --minutes "$minutes"
step "Power loss during a save, $kills kills" "$BUILD/tests/reliability/morvex-power-loss" --kills "$kills"
step "Hostile settings files" hostile
step "The record under kills, $record_kills kills" bash tests/e2e/record_e2e.sh "$BUILD/app/morvex-counter" \
  "$BUILD/sim/morvex-sim" "$BUILD/settings/morvex-ini" --kills "$record_kills"
step "Fuzzing, $fuzz_seconds s per target" bash scripts/fuzz.sh "$fuzz_seconds"
if [ "$sanitizers" = 1 ]; then
  step "ASan/UBSan suite, TSan link tests" bash scripts/sanitize.sh
fi

echo
echo "== Summary"
for r in "${results[@]}"; do echo "  $r"; done
exit $failed

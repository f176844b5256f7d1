#!/usr/bin/env bash
# The end-to-end tests (the real board under Xvfb, the garbage-file run
# among them) round after round on a machine kept busy: stress-ng loads two
# cores and a disk that syncs every write, as a shared CI runner does. A
# step that checks too early instead of waiting for its condition fails
# here. Says how each round went; exit code 1 if any failed.
#   bash scripts/stress-e2e.sh [--rounds N (5)] [--tests REGEX (e2e)] [--no-build]
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

rounds=5 tests=e2e build=1
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --tests) tests=$2; shift 2 ;;
    --no-build) build=0; shift ;;
    *) echo "usage: $0 [--rounds N] [--tests REGEX] [--no-build]" >&2; exit 2 ;;
  esac
done

if [ "$build" = 1 ]; then
  quietly "$BUILD/build.log" bash scripts/build.sh || { echo "the build failed" >&2; exit 2; }
fi
command -v stress-ng >/dev/null || { echo "no stress-ng (bash scripts/install-deps.sh)" >&2; exit 2; }
found=$(ctest --test-dir "$BUILD" -N -R "$tests" | sed -n 's/^ *Test *#[0-9]*: //p')
[ -n "$found" ] || { echo "no test matches '$tests'" >&2; exit 2; }

logs=$BUILD/stress-e2e
mkdir -p "$logs"
# The hdd stressor writes where the tests keep their settings files.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/morvex-stress-XXXXXX")
stress-ng --cpu 2 --hdd 1 --hdd-opts sync --temp-path "$scratch" >"$logs/stress-ng.log" 2>&1 &
stress=$!
trap 'kill "$stress" 2>/dev/null; wait "$stress" 2>/dev/null; rm -rf "$scratch"' EXIT

echo "Tests: $(echo $found)"
echo "Beside: stress-ng --cpu 2 --hdd 1 --hdd-opts sync (pid $stress)"
# tests_of_round LOG: each test's result and time, and below it what the
# test said of itself (why it failed, what it met on the way).
tests_of_round() {
  awk '
    /^[0-9]+: (FAIL|NOTE): / {
      n = $1; sub(/:$/, "", n)
      said[n] = said[n] "      " substr($0, length($1) + 2) "\n"
      next
    }
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
      line = $0
      sub(/^ *[0-9]+\/[0-9]+ Test +#/, "", line)
      n = line; sub(/:.*/, "", n)
      sub(/^[0-9]+: /, "", line)
      printf "    %s\n%s", line, said[n]
    }' "$1"
}

failed=0
for round in $(seq "$rounds"); do
  kill -0 "$stress" 2>/dev/null || { echo "stress-ng ended: $(tail -n3 "$logs/stress-ng.log")" >&2; exit 2; }
  log="$logs/round-$round.log"
  start=$SECONDS
  if ctest --test-dir "$BUILD" --verbose -R "$tests" >"$log" 2>&1; then
    printf 'round %d/%d: passed in %d s\n' "$round" "$rounds" $((SECONDS - start))
  else
    failed=1
    printf 'round %d/%d: FAILED in %d s (%s)\n' "$round" "$rounds" $((SECONDS - start)) "$log"
  fi
  tests_of_round "$log"
done
exit $failed

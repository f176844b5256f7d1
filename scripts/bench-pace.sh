#!/usr/bin/env bash
# The idle cost of the pace of the line: the board with a shift calendar
# ("Smena": two shifts, a break, a takt; its nine pace elements shown) and
# the same board without one, side by side on the two screens of one Xvfb,
# each beside its own simulated device counting a piece a second. Prints
# CPU time a minute and memory (RSS, PSS) of each; asserts nothing and is
# not one of the tests. Builds what it needs into build/ (BUILD_DIR to
# change).
#   bash scripts/bench-pace.sh [--seconds S]
#
set -euo pipefail
cd "$(dirname "$0")/.."
source tests/e2e/lib.sh
BUILD=${BUILD_DIR:-$BUILD}

seconds=60
usage() {
  sed -n '/^#   bash/,/^#$/p' "$0" | sed -e 's/^# \{0,1\}//' >&2
  exit 2
}
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case $1 in
    --seconds) seconds=$2 ;;
    *) usage ;;
  esac
  shift 2
done
note() { echo "bench-pace: $*" >&2; }
fail() {
  echo "bench-pace: $*" >&2
  exit 1
}

quietly "$BUILD/build.log" build_shared morvex-counter morvex-sim morvex-ini
build=$(cd "$BUILD" && pwd)
INI_TOOL=$build/settings/morvex-ini

load_before=$(cut -d' ' -f1 /proc/loadavg)
start_xvfb 1920x1080 -screen 1 1920x1080x24 -wr

# variant NAME: the board in a folder of its own, with a device of its own.
variant() {
  mkdir -p "$WORK/$1"
  install -m 0755 "$build/app/morvex-counter" "$WORK/$1/morvex-counter"
  start_sim "$build/sim/morvex-sim" "$WORK/$1/device" "$WORK/$1/sim.out" --rate 1 </dev/null ||
    fail "the device of $1"
  PIDS+=("$SIM_PID")
  "$INI_TOOL" "$WORK/$1/morvex-counter.ini" set Program Port "$WORK/$1/device"
  "$INI_TOOL" "$WORK/$1/morvex-counter.ini" set Program Plan 100000
}
variant plain
variant pace
ini="$WORK/pace/morvex-counter.ini"
# A shift running around the clock, so the figures move the whole time.
"$INI_TOOL" "$ini" set Smena Smeny "06:00-18:00;18:00-06:00"
"$INI_TOOL" "$ini" set Smena Prestavky "12:00-12:30"
"$INI_TOOL" "$ini" set Smena Takt "1,5"
"$INI_TOOL" "$ini" set Smena Tolerance 5

DISPLAY=$DISPLAY.0 "$WORK/plain/morvex-counter" >"$WORK/plain.log" 2>&1 &
plain_pid=$!
PIDS+=("$plain_pid")
DISPLAY=$DISPLAY.1 "$WORK/pace/morvex-counter" >"$WORK/pace.log" 2>&1 &
pace_pid=$!
PIDS+=("$pace_pid")
painted() {
  local p
  p=$(DISPLAY=$1 pixel 5 5)
  [ -n "$p" ] && [ "$p" != 255,255,255 ]
}
wait_until 120 painted "$DISPLAY.0" || fail "the plain board painted nothing"
wait_until 120 painted "$DISPLAY.1" || fail "the pace board painted nothing"
# The pace board shows its figures: its green or red lamp is lit.
lamp() { DISPLAY=$DISPLAY.1 pixel 1780 "$1"; }
lit() { [ "$(lamp 560)" = 0,255,0 ] || [ "$(lamp 650)" = 255,0,0 ]; }
wait_until 60 lit || fail "the pace board shows no lamp lit: $(lamp 560) $(lamp 650); $(cat "$WORK/pace.log")"
sleep 5

cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
status_kb() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }
pss_kb() { awk '$1 == "Pss:" { print $2 }' "/proc/$1/smaps_rollup"; }
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
tck=$(getconf CLK_TCK)

note "both boards idle side by side, ${seconds} s"
p0=$(cpu_ticks "$plain_pid") s0=$(cpu_ticks "$pace_pid")
rss_plain0=$(status_kb "$plain_pid" VmRSS) rss_pace0=$(status_kb "$pace_pid" VmRSS)
sleep "$seconds"
p1=$(cpu_ticks "$plain_pid") s1=$(cpu_ticks "$pace_pid")
for pid in "$plain_pid" "$pace_pid"; do kill -0 "$pid" 2>/dev/null || fail "a board ended"; done

printf '\nThe board idle with and without a shift calendar, %s s side by side on one Xvfb (load before: %s).\n\n' \
  "$seconds" "$load_before"
printf '| figure | without "Smena" | with "Smena" |\n|---|---|---|\n'
printf '| CPU time a minute | %.2f s | %.2f s |\n' \
  "$(calc %.3f "($p1 - $p0) / $tck * 60 / $seconds")" "$(calc %.3f "($s1 - $s0) / $tck * 60 / $seconds")"
printf '| resident memory (RSS) | %s kB | %s kB |\n' "$(status_kb "$plain_pid" VmRSS)" "$(status_kb "$pace_pid" VmRSS)"
printf '| proportional memory (PSS) | %s kB | %s kB |\n' "$(pss_kb "$plain_pid")" "$(pss_kb "$pace_pid")"
printf '| RSS growth over the window | %s kB | %s kB |\n' "$(($(status_kb "$plain_pid" VmRSS) - rss_plain0))" \
  "$(($(status_kb "$pace_pid" VmRSS) - rss_pace0))"

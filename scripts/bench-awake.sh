#!/usr/bin/env bash
# The cost of keeping the screen awake: the board with Program/Obrazovka=1
# (the default) and 0, and with --baseline, another build of the board (one
# from before the screen was kept awake), side by side on one Xvfb: start-up
# to the first frame (wall clock, and instructions under callgrind, which
# do not move from run to run) and memory once it runs. The session has a
# bus with a desktop's screen saver on it (the test's stand-in), so the
# board speaks to it as on such a desktop. Prints figures and asserts
# nothing; it is not one of the tests. Builds what it needs into build/
# (BUILD_DIR to change).
#   bash scripts/bench-awake.sh [--baseline BOARD] [--starts N] [--ir-starts N]
#
set -euo pipefail
cd "$(dirname "$0")/.."
source tests/e2e/lib.sh
BUILD=${BUILD_DIR:-$BUILD}

baseline=""
starts=7    # starts of each, after one warm-up
ir_starts=3 # starts of each under callgrind
usage() {
  sed -n '/^#   bash/,/^#$/p' "$0" | sed -e 's/^# \{0,1\}//' >&2
  exit 2
}
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case $1 in
    --baseline) baseline=$(cd "$(dirname "$2")" && pwd)/$(basename "$2") ;;
    --starts) starts=$2 ;;
    --ir-starts) ir_starts=$2 ;;
    *) usage ;;
  esac
  shift 2
done
note() { echo "bench-awake: $*" >&2; }
fail() {
  echo "bench-awake: $*" >&2
  exit 1
}

bash scripts/install-deps.sh valgrind libx11-dev
quietly "$BUILD/build.log" build_shared morvex-counter morvex-idle-inhibit morvex-sim morvex-first-paint \
  screensaver-standin
build=$(cd "$BUILD" && pwd)

load_before=$(cut -d' ' -f1 /proc/loadavg)
start_xvfb 1920x1080 -wr
eval "$(dbus-launch --sh-syntax)"
PIDS+=("$DBUS_SESSION_BUS_PID")
"$build/tests/awake/screensaver-standin" >>"$WORK/saver.calls" 2>&1 &
PIDS+=($!)
wait_until 30 grep -aqx ready "$WORK/saver.calls" || fail "the stand-in screen saver did not start"
serve_device "$build/sim/morvex-sim" --rate 0 </dev/null

# variant NAME EXE OBRAZOVKA: the board in a folder of its own.
names=()
variant() {
  mkdir -p "$WORK/$1"
  install -m 0755 "$2" "$WORK/$1/morvex-counter"
  [ ! -e "$build/app/morvex-idle-inhibit.so" ] || install -m 0644 "$build/app/morvex-idle-inhibit.so" "$WORK/$1/"
  printf '[Program]\r\nPort=%s\r\n%s' "$WORK/device" "$3" >"$WORK/$1/morvex-counter.ini"
  names+=("$1")
}
[ -z "$baseline" ] || variant baseline "$baseline" ""
variant "Obrazovka=0" "$build/app/morvex-counter" $'Obrazovka=0\r\n'
variant "Obrazovka=1" "$build/app/morvex-counter" ""

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
painted() {
  local p
  p=$(pixel 5 5)
  [ -n "$p" ] && [ "$p" != 255,255,255 ]
}
unpainted() { ! painted; }
stop() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  wait_until "$WINDOW_WAIT" unpainted || fail "the screen stays painted"
}

note "start-up to the first frame: $starts starts each, in turn, after a warm-up"
for i in $(seq 0 "$starts"); do
  for n in "${names[@]}"; do
    ms=$("$build/bench/morvex-first-paint" 5 5 "$WORK/$n/morvex-counter" 2>>"$WORK/programs.log") ||
      fail "$n did not paint: $(tail -n 3 "$WORK/programs.log")"
    wait_until "$WINDOW_WAIT" unpainted || fail "the screen stays painted"
    [ "$i" = 0 ] || echo "$ms" >>"$WORK/$n/starts"
  done
done

note "instructions to the first frame under callgrind: $ir_starts starts each"
for i in $(seq "$ir_starts"); do
  for n in "${names[@]}"; do
    out="$WORK/$n/start.$i"
    valgrind --tool=callgrind --callgrind-out-file="$out" --dump-after='QBackingStore::flush*' \
      "$WORK/$n/morvex-counter" >>"$WORK/programs.log" 2>&1 &
    pid=$!
    PIDS+=("$pid")
    wait_until 180 grep -qs '^totals:' "$out.1" || fail "$n: no first frame under callgrind"
    stop "$pid"
    awk '$1 == "summary:" { print $2 }' "$out.1" >>"$WORK/$n/ir"
  done
done

note "memory once running"
for n in "${names[@]}"; do
  "$WORK/$n/morvex-counter" >>"$WORK/programs.log" 2>&1 &
  pid=$!
  PIDS+=("$pid")
  wait_until "$WINDOW_WAIT" painted || fail "$n did not paint"
  sleep 5
  awk '$1 == "VmRSS:" { print $2 }' "/proc/$pid/status" >"$WORK/$n/rss"
  awk '$1 == "Pss:" { print $2 }' "/proc/$pid/smaps_rollup" >"$WORK/$n/pss"
  awk '$6 ~ /\.so/ { print $6 }' "/proc/$pid/maps" | sort -u | wc -l >"$WORK/$n/libraries"
  stop "$pid"
done

calc() { awk "BEGIN { printf \"$1\", $2 }"; }
echo
echo "Side by side on one Xvfb (load average $load_before before, $(cut -d' ' -f1 /proc/loadavg) after); a session"
echo "bus with a desktop's screen saver, which took $(grep -ac '^Inhibit ' "$WORK/saver.calls") Inhibit calls."
echo
printf '| %s |' "figure"
for n in "${names[@]}"; do printf ' %s |' "$n"; done
echo
printf '|---|'
for n in "${names[@]}"; do printf -- '---:|'; done
echo
row() {
  printf '| %s |' "$1"
  for n in "${names[@]}"; do printf ' %s |' "$("$2" "$n")"; done
  echo
}
start_ms() { calc "%.0f ms" "$(median <"$WORK/$1/starts")"; }
start_ir() { calc "%.2f M" "$(median <"$WORK/$1/ir") / 1e6"; }
rss() { calc "%.1f MiB" "$(cat "$WORK/$1/rss") / 1024"; }
pss() { calc "%.1f MiB" "$(cat "$WORK/$1/pss") / 1024"; }
libraries() { cat "$WORK/$1/libraries"; }
row "start to first frame, median of $starts" start_ms
row "instructions to the first frame, median of $ir_starts" start_ir
row "resident memory (VmRSS)" rss
row "proportional memory (Pss)" pss
row "shared objects mapped" libraries

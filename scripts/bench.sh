#!/usr/bin/env bash
# Performance figures of the board against a floor program, in one table:
# idle cost (CPU time and memory, plus callgrind instruction counts), start-up
# to the first frame, the device link on a line paced at 9600 baud (through
# the link benchmark) and the layout's save, load and start-up load. Prints
# figures and the goals met or missed; asserts nothing and is not one of the
# tests. Builds what it needs into build/ (BUILD_DIR to change).
#   bash scripts/bench.sh [--seconds S] [--callgrind-seconds S] [--rate R]
#                         [--pace yes|no] [--starts N] [--link-seconds S]
#                         [--changes N] [--layout-runs N]
#
# The board is the real program under a private Xvfb with morvex-sim on a
# pseudo-terminal, its replies paced at 9600 baud as on the real line (with
# --pace no they come at once and the link polls faster than the line
# allows); the floor program (bench/Floor.cpp) runs on the same X server, on
# its second screen, at the same time. Both screens are 1920x1080 with a
# white root window. Its memory under Wayland is measured on the board's
# screen afterwards, in weston's kiosk shell.
set -euo pipefail
cd "$(dirname "$0")/.."
# The end-to-end tests' private X server, temporary folder and waiting;
# with them what all scripts share.
source tests/e2e/lib.sh
BUILD=${BUILD_DIR:-$BUILD}

seconds=60          # idle window, CPU time from /proc
cg_seconds=20       # idle window under callgrind
rate=1              # pieces a second the simulated device counts while idle
pace=yes            # the device sends its replies at the pace of 9600 baud
starts=5            # start-ups of each program, after one warm-up
link_seconds=20     # polls per second window of the link benchmark
changes=200         # count changes timed by the link benchmark
layout_runs=5
usage() {
  sed -n '/^#   bash/,/^#$/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//' >&2
  exit 2
}
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case $1 in
    --seconds) seconds=$2 ;;
    --callgrind-seconds) cg_seconds=$2 ;;
    --rate) rate=$2 ;;
    --pace) pace=$2 ;;
    --starts) starts=$2 ;;
    --link-seconds) link_seconds=$2 ;;
    --changes) changes=$2 ;;
    --layout-runs) layout_runs=$2 ;;
    *) usage ;;
  esac
  shift 2
done

note() { echo "bench: $*" >&2; }
fail() { echo "bench: $*" >&2; exit 1; }

# ---------------------------------------------------------------- build
# Beyond the project's own: callgrind, and Xlib for the first-frame watcher.
bash scripts/install-deps.sh valgrind libx11-dev
quietly "$BUILD/build.log" build_shared morvex-counter morvex-sim morvex-ini \
  morvex-bench-link morvex-bench-layout morvex-floor morvex-first-paint
build=$(cd "$BUILD" && pwd)
SIM=$build/sim/morvex-sim
INI_TOOL=$build/settings/morvex-ini
FLOOR=$build/bench/morvex-floor
FIRST_PAINT=$build/bench/morvex-first-paint

# ---------------------------------------------------------------- set-up
load_average() { cut -d' ' -f1 /proc/loadavg; }
load_before=$(load_average)

# Two screens of one server: the board on :N.0, the floor on :N.1.
start_xvfb 1920x1080 -screen 1 1920x1080x24 -wr
BOARD_DISPLAY=$DISPLAY.0
FLOOR_DISPLAY=$DISPLAY.1

# The board installed with its settings file beside it, naming the device.
install_board "$build/app/morvex-counter"
pace_option=()
[ "$pace" = no ] || pace_option=(--pace)
serve_device "$SIM" "${pace_option[@]}" --rate "$rate" </dev/null
"$INI_TOOL" "$INI" set Program Port "$WORK/device"

# start DISPLAY PROGRAM [ARGS...]: runs it in the background; STARTED.
start() {
  local d=$1
  shift
  DISPLAY=$d "$@" >>"$WORK/programs.log" 2>&1 &
  STARTED=$!
  PIDS+=("$STARTED")
}
stop() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
# painted DISPLAY: the pixel at 5,5 of that screen is no longer the root's white.
painted() {
  local p
  p=$(DISPLAY=$1 pixel 5 5)
  [ -n "$p" ] && [ "$p" != 255,255,255 ]
}
unpainted() { ! painted "$1"; }
wait_painted() {
  wait_until 120 painted "$1" || fail "nothing painted on $1 within two minutes"
}
# holds_device PID: the process has the simulated device's line open.
holds_device() {
  local line
  line=$(readlink -f "$WORK/device")
  for fd in /proc/"$1"/fd/*; do
    [ "$(readlink "$fd" 2>/dev/null)" = "$line" ] && return 0
  done
  return 1
}
# wait_clear DISPLAY: the window of a program that ended is gone.
wait_clear() {
  wait_until "$WINDOW_WAIT" unpainted "$1" || fail "the screen $1 stays painted"
}
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
status_kb() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }
pss_kb() { awk '$1 == "Pss:" { print $2 }' "/proc/$1/smaps_rollup"; }
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# ---------------------------------------------------------------- idle, /proc
note "idle cost: board and floor side by side, ${seconds} s"
start "$BOARD_DISPLAY" "$BOARD"
board_pid=$STARTED
start "$FLOOR_DISPLAY" "$FLOOR"
floor_pid=$STARTED
wait_painted "$BOARD_DISPLAY"
wait_painted "$FLOOR_DISPLAY"
sleep 5
kill -0 "$board_pid" 2>/dev/null || fail "the board ended: $(cat "$WORK/programs.log")"
holds_device "$board_pid" || fail "the board did not open the device"
tck=$(getconf CLK_TCK)
# The device link's thread is the board's other thread of its own name.
link_tid=""
for task in /proc/"$board_pid"/task/*; do
  tid=${task##*/}
  [ "$tid" != "$board_pid" ] && [ "$(cat "$task/comm")" = "$(cat /proc/"$board_pid"/comm)" ] && link_tid=$tid
done
[ -n "$link_tid" ] || fail "the board has no link thread"
b0=$(cpu_ticks "$board_pid") f0=$(cpu_ticks "$floor_pid") l0=$(cpu_ticks "$board_pid/task/$link_tid")
sleep "$seconds"
b1=$(cpu_ticks "$board_pid") f1=$(cpu_ticks "$floor_pid") l1=$(cpu_ticks "$board_pid/task/$link_tid")
link_cpu=$(calc %.3f "($l1 - $l0) / $tck * 60 / $seconds")
board_cpu=$(calc %.3f "($b1 - $b0) / $tck * 60 / $seconds")
floor_cpu=$(calc %.3f "($f1 - $f0) / $tck * 60 / $seconds")
board_rss=$(status_kb "$board_pid" VmRSS) floor_rss=$(status_kb "$floor_pid" VmRSS)
board_pss=$(pss_kb "$board_pid") floor_pss=$(pss_kb "$floor_pid")
stop "$board_pid"
stop "$floor_pid"

# ---------------------------------------------------------------- idle, callgrind
# Instructions over a window of the running programs: the user-space part of
# the idle cost, the same from run to run. Counting starts once both have
# painted and settled.
note "idle instructions under callgrind, ${cg_seconds} s"
wait_clear "$BOARD_DISPLAY"
wait_clear "$FLOOR_DISPLAY"
start "$BOARD_DISPLAY" valgrind --tool=callgrind --callgrind-out-file="$WORK/idle.board" "$BOARD"
board_pid=$STARTED
start "$FLOOR_DISPLAY" valgrind --tool=callgrind --callgrind-out-file="$WORK/idle.floor" "$FLOOR"
floor_pid=$STARTED
wait_painted "$BOARD_DISPLAY"
wait_painted "$FLOOR_DISPLAY"
sleep 5
holds_device "$board_pid" || fail "the board under callgrind did not open the device"
# The valgrind process is the program: its pid is the one started.
callgrind_control -z "$board_pid" >/dev/null 2>&1
callgrind_control -z "$floor_pid" >/dev/null 2>&1
sleep "$cg_seconds"
callgrind_control -d "$board_pid" >/dev/null 2>&1
callgrind_control -d "$floor_pid" >/dev/null 2>&1
stop "$board_pid"
stop "$floor_pid"
summary() { awk '$1 == "summary:" { print $2 }' "$1"; }
board_ir=$(calc %.0f "$(summary "$WORK/idle.board.1") * 60 / $cg_seconds")
floor_ir=$(calc %.0f "$(summary "$WORK/idle.floor.1") * 60 / $cg_seconds")

# ---------------------------------------------------------------- start-up
note "start-up to the first frame: ${starts} starts each, after a warm-up"
: >"$WORK/starts.board"
: >"$WORK/starts.floor"
for i in $(seq 0 "$starts"); do
  b=$(DISPLAY=$BOARD_DISPLAY "$FIRST_PAINT" 5 5 "$BOARD" 2>>"$WORK/programs.log") || fail "board start: $(tail -n3 "$WORK/programs.log")"
  f=$(DISPLAY=$FLOOR_DISPLAY "$FIRST_PAINT" 5 5 "$FLOOR" 2>>"$WORK/programs.log") || fail "floor start: $(tail -n3 "$WORK/programs.log")"
  if [ "$i" -gt 0 ]; then
    echo "$b" >>"$WORK/starts.board"
    echo "$f" >>"$WORK/starts.floor"
  fi
done
board_start=$(median <"$WORK/starts.board")
floor_start=$(median <"$WORK/starts.floor")

# Instructions from the start to the end of the first flush of a frame,
# the median of a few starts: whether the board's first frame already holds
# the device's count depends on which of its threads valgrind runs first.
ir_starts=3
note "start-up instructions under callgrind: ${ir_starts} starts each"
first_frame_ir() {
  local out=$1 d=$2 pid i
  shift 2
  for i in $(seq "$ir_starts"); do
    start "$d" valgrind --tool=callgrind --callgrind-out-file="$out.$i" --dump-after='QBackingStore::flush*' "$@"
    pid=$STARTED
    wait_until 120 grep -qs '^totals:' "$out.$i.1" || true
    stop "$pid"
    summary "$out.$i.1"
  done | median
}
board_start_ir=$(first_frame_ir "$WORK/start.board" "$BOARD_DISPLAY" "$BOARD")
floor_start_ir=$(first_frame_ir "$WORK/start.floor" "$FLOOR_DISPLAY" "$FLOOR")
[ -n "$board_start_ir" ] && [ -n "$floor_start_ir" ] || fail "no first frame under callgrind"

# ---------------------------------------------------------------- link
note "device link on a paced line: ${link_seconds} s and ${changes} count changes"
"$build/bench/morvex-bench-link" --seconds "$link_seconds" --changes "$changes" >"$WORK/link.txt" ||
  fail "link benchmark failed"
read -r polls cycle < <(awk '$1 == "measured" { for (i = 1; i <= NF; i++) if ($i == "cycle") c = $(i + 1); print $2, c }' "$WORK/link.txt")
limit=$(awk '$1 == "line" && $2 == "limit" { print $3 }' "$WORK/link.txt")
read -r lat_median model_median < <(awk '$1 == "median" { print $2, $4 }' "$WORK/link.txt")
read -r lat_p99 model_p99 < <(awk '$1 == "99th" { print $3, $5 }' "$WORK/link.txt")
read -r relay_late device_ms link_ms < <(sed -n 's/.*relay late \([0-9.]*\) ms + device \([0-9.]*\) ms + link \([0-9.]*\) ms.*/\1 \2 \3/p' "$WORK/link.txt")
stand_in_limit=$(awk '$1 == "stand-ins'"'"'" { print $3 }' "$WORK/link.txt")
seen=$(sed -n 's/.*(\([0-9]*\) of \([0-9]*\) changes seen.*/\1 of \2/p' "$WORK/link.txt")
[ -n "$polls" ] && [ -n "$lat_median" ] || fail "unexpected link benchmark output: $(cat "$WORK/link.txt")"

# ---------------------------------------------------------------- layout
note "layout save and load: ${layout_runs} runs each"
"$build/bench/morvex-bench-layout" --runs "$layout_runs" --dir "$WORK" >"$WORK/layout.txt" ||
  fail "layout benchmark failed"
layout() { awk -F'\t' -v k="$1" '$1 == k { print $2 }' "$WORK/layout.txt"; }
layout_most() { awk -F'\t' -v k="$1" '$1 == k { print $4 }' "$WORK/layout.txt"; }
read -r builtin_keys layout63_keys < <(sed -n 's/^# built-in board: \([0-9]*\) keys.*: 63 elements, \([0-9]*\) keys.*/\1 \2/p' "$WORK/layout.txt")

# The saves again beside a process that flushes to the same disk all along.
note "layout saves beside stress-ng --hdd 1 --hdd-opts sync"
mkdir -p "$WORK/hdd"
stress-ng --hdd 1 --hdd-opts sync --temp-path "$WORK/hdd" --timeout 600 >>"$WORK/programs.log" 2>&1 &
stress_pid=$!
PIDS+=("$stress_pid")
hdd_busy() { [ -n "$(ls -A "$WORK/hdd")" ]; }
wait_until 30 hdd_busy || note "stress-ng made no file within 30 s"
"$build/bench/morvex-bench-layout" --runs "$layout_runs" --dir "$WORK" --saves-only yes >"$WORK/layout-busy.txt" ||
  fail "layout benchmark beside stress-ng failed"
stop "$stress_pid"
busy() { awk -F'\t' -v k="$1" '$1 == k { print $2 }' "$WORK/layout-busy.txt"; }
busy_most() { awk -F'\t' -v k="$1" '$1 == k { print $4 }' "$WORK/layout-busy.txt"; }

load_after=$(load_average)

# ---------------------------------------------------------------- table
met() { awk "BEGIN { print ($1) ? \"yes\" : \"**no**\" }"; }
ratio() { calc %.2f "$1 / $2"; }
mib() { calc %.1f "$1 / 1024"; }
cpu_ratio=$(ratio "$board_cpu" "$floor_cpu")
ir_ratio=$(ratio "$board_ir" "$floor_ir")
rss_ratio=$(ratio "$board_rss" "$floor_rss")
poll_ratio=$(calc %.3f "$polls / $limit")
latency_goal=$(calc %.1f "$cycle + 50")

printf '\nMorvex Counter performance: board against the floor program, %s cores, load average %s before and %s after\n' \
  "$(nproc)" "$load_before" "$load_after"
paced="paced at 9600 baud"
[ "$pace" = no ] && paced="not paced"
printf 'Idle: the device counts %s a second, its replies %s; both programs side by side on one Xvfb.\n\n' "$rate" "$paced"
printf '| figure | board | floor or limit | ratio | goal | met |\n'
printf '|---|---:|---:|---:|---|---|\n'
printf '| CPU time per minute, idle (utime+stime over %s s) | %.2f s | %.2f s | %s | ≤ 1.5 | %s |\n' \
  "$seconds" "$board_cpu" "$floor_cpu" "$cpu_ratio" "$(met "$cpu_ratio <= 1.5")"
printf '| of which the device link thread | %.2f s | | | | |\n' "$link_cpu"
printf '| instructions per minute, idle (callgrind, %s s) | %.1f M | %.1f M | %s | ≤ 1.5 | %s |\n' \
  "$cg_seconds" "$(calc %.3f "$board_ir / 1e6")" "$(calc %.3f "$floor_ir / 1e6")" "$ir_ratio" "$(met "$ir_ratio <= 1.5")"
printf '| resident memory (VmRSS) at the end | %s MiB | %s MiB | %s | ≤ 1.25 | %s |\n' \
  "$(mib "$board_rss")" "$(mib "$floor_rss")" "$rss_ratio" "$(met "$rss_ratio <= 1.25")"
printf '| proportional memory (Pss) at the end | %s MiB | %s MiB | %s | | |\n' \
  "$(mib "$board_pss")" "$(mib "$floor_pss")" "$(ratio "$board_pss" "$floor_pss")"
printf '| start to first frame on the X server, median of %s | %.0f ms | %.0f ms | %s | | |\n' \
  "$starts" "$board_start" "$floor_start" "$(ratio "$board_start" "$floor_start")"
start_ir_ratio=$(ratio "$board_start_ir" "$floor_start_ir")
printf '| instructions from start to first frame (callgrind, median of %s) | %.1f M | %.1f M | %s | ≤ 1.4 | %s |\n' \
  "$ir_starts" "$(calc %.3f "$board_start_ir / 1e6")" "$(calc %.3f "$floor_start_ir / 1e6")" "$start_ir_ratio" \
  "$(met "$start_ir_ratio <= 1.4")"
printf '| polls per second, 9600 baud paced line (%s s) | %s /s | %s /s | %s | ≥ 0.95 | %s |\n' \
  "$link_seconds" "$polls" "$limit" "$poll_ratio" "$(met "$poll_ratio >= 0.95")"
printf '| polls per second against the limit with the relay'"'"'s and the device'"'"'s own delays (%s + %s ms a cycle) | %s /s | %s /s | %s | | |\n' \
  "$relay_late" "$device_ms" "$polls" "$stand_in_limit" "$(calc %.3f "$polls / $stand_in_limit")"
printf '| the link'"'"'s turnaround: its 50 ms pause, from reply to next request | %s ms | 50 ms | %s | | |\n' \
  "$link_ms" "$(calc %.3f "$link_ms / 50")"
printf '| count change to screen, median (%s) | %s ms | %s ms (cycle %s + 50) | %s | ≤ 1 | %s |\n' \
  "$seen" "$lat_median" "$latency_goal" "$cycle" "$(ratio "$lat_median" "$latency_goal")" \
  "$(met "$lat_median <= $latency_goal")"
printf '| count change to screen, 99th percentile | %s ms | %s ms (model) | %s | | |\n' \
  "$lat_p99" "$model_p99" "$(ratio "$lat_p99" "$model_p99")"
save_row() { # WHICH LABEL KEYS GOAL
  local r
  r=$(ratio "$(layout "save-$1")" "$(layout "floor-$1")")
  printf '| "Ulož nastavení", %s (%s keys), against writing its file once, flushed; median of %s | %s ms | %s ms | %s | ≤ %s | %s |\n' \
    "$2" "$3" "$layout_runs" "$(layout "save-$1")" "$(layout "floor-$1")" "$r" "$4" "$(met "$r <= $4")"
  printf '| the same against as many atomic replacements of the file as it has keys, then one flush | %s ms | %s ms | %s | | |\n' \
    "$(layout "save-$1")" "$(layout "each-$1")" "$(ratio "$(layout "save-$1")" "$(layout "each-$1")")"
  printf '| the event loop'"'"'s longest stall during that save (a 1 ms timer'"'"'s gap), median and worst of %s | %s ms, worst %s ms | | | | |\n' \
    "$layout_runs" "$(layout "stall-$1")" "$(layout_most "stall-$1")"
  printf '| beside `stress-ng --hdd 1 --hdd-opts sync`: the stall, median and worst | %s ms, worst %s ms | | | < 100 | %s |\n' \
    "$(busy "stall-$1")" "$(busy_most "stall-$1")" "$(met "$(busy_most "stall-$1") < 100")"
  printf '| beside stress-ng: the save against writing its file once, flushed | %s ms | %s ms | %s | | |\n' \
    "$(busy "save-$1")" "$(busy "floor-$1")" "$(ratio "$(busy "save-$1")" "$(busy "floor-$1")")"
}
save_row builtin "built-in board" "$builtin_keys" 3
save_row 63 "63 elements into a file without them" "$layout63_keys" 5
printf '| "Ulož nastavení" again, nothing changed | %s ms | | | | |\n' "$(layout save-builtin-again)"
printf '| "Načti nastavení", built-in board | %s ms | | | | |\n' "$(layout load-builtin)"
printf '| start-up (TFormMain built) on a layout of 63 elements, %s keys | %s ms | %s ms without a layout | %s | | |\n' \
  "$layout63_keys" "$(layout startup-63)" "$(layout startup-none)" "$(ratio "$(layout startup-63)" "$(layout startup-none)")"
printf '| start-up of a board with all 63 elements on it (built, 54 added, VizualInit) | %s ms | | | | |\n' \
  "$(layout startup-63-all)"
printf '| "Načti nastavení", 63 elements | %s ms | | | | |\n' "$(layout load-63)"

# ---------------------------------------------------------------- Wayland
# The same board on Qt's Wayland platform, in weston's kiosk shell drawing
# (with its CPU renderer) into the board's X screen, idle for the same
# window: as the board starts by itself, and with the environment asking
# for Qt's EGL client buffer integration, which the board otherwise leaves
# out.
note "the board under Wayland (weston), ${seconds} s each way"
DISPLAY=$BOARD_DISPLAY weston --backend=x11-backend.so --use-pixman --width=1920 --height=1080 \
  --shell=kiosk-shell.so --socket=bench-wayland --idle-time=0 --no-config >>"$WORK/programs.log" 2>&1 &
weston_pid=$!
PIDS+=("$weston_pid")
wait_until 60 test -S "$XDG_RUNTIME_DIR/bench-wayland" || fail "weston did not start"
# board_drawn: the board's dark grey product field is on the screen.
board_drawn() { [ "$(DISPLAY=$BOARD_DISPLAY pixel 20 30)" = 32,32,32 ]; }
board_gone() { ! board_drawn; }
# wayland_idle [VAR=VALUE...]: "rss-kB pss-kB egl" of the board idle under
# weston, egl 1 when it mapped Qt's EGL integration or Mesa's EGL and drivers.
wayland_idle() {
  local pid rss pss egl=0
  env WAYLAND_DISPLAY=bench-wayland QT_QPA_PLATFORM=wayland "$@" "$BOARD" >>"$WORK/programs.log" 2>&1 &
  pid=$!
  PIDS+=("$pid")
  wait_until 120 board_drawn || fail "the board did not show under weston"
  sleep 5
  holds_device "$pid" || fail "the board under weston did not open the device"
  sleep "$seconds"
  rss=$(status_kb "$pid" VmRSS) pss=$(pss_kb "$pid")
  grep -qE "WaylandEglClientHwIntegration|libEGL_mesa|libLLVM|libgallium|/dri/" "/proc/$pid/maps" && egl=1
  stop "$pid"
  wait_until "$WINDOW_WAIT" board_gone || fail "the board stays on the screen under weston"
  echo "$rss $pss $egl"
}
read -r wl_rss wl_pss wl_egl < <(wayland_idle)
read -r egl_rss egl_pss egl_egl < <(wayland_idle QT_WAYLAND_CLIENT_BUFFER_INTEGRATION=wayland-egl)
stop "$weston_pid"

# ---------------------------------------------------------------- MQTT
# The MQTT client's cost: the same board beside the same device, idle for
# the same window, without [MQTT] and then publishing to a Mosquitto broker
# of its own on 127.0.0.1; a subscriber counts what arrives.
note "the MQTT client's cost: the board without and with [MQTT], ${seconds} s each"
mqtt_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf 'user root\nlistener %s 127.0.0.1\nallow_anonymous true\n' "$mqtt_port" >"$WORK/bench-mosquitto.conf"
/usr/sbin/mosquitto -c "$WORK/bench-mosquitto.conf" >>"$WORK/programs.log" 2>&1 &
mqtt_broker=$!
PIDS+=("$mqtt_broker")
broker_up() { (exec 3<>"/dev/tcp/127.0.0.1/$mqtt_port") 2>/dev/null; }
wait_until 30 broker_up || fail "mosquitto did not start"
mosquitto_sub -h 127.0.0.1 -p "$mqtt_port" -t 'bench/#' -v >"$WORK/bench-sub.log" 2>>"$WORK/programs.log" &
PIDS+=($!)
thread_ticks() { # PID NAME: CPU ticks of the process's thread of that name
  local t
  for t in /proc/"$1"/task/*; do
    [ "$(cat "$t/comm")" = "$2" ] && { cpu_ticks "${t#/proc/}"; return; }
  done
  echo 0
}
# idle_cost: "cpu-seconds-per-minute mqtt-thread-seconds-per-minute rss-kB messages"
idle_cost() {
  local pid c0 c1 m0 m1 n0 n1 rss
  start "$BOARD_DISPLAY" "$BOARD"
  pid=$STARTED
  wait_painted "$BOARD_DISPLAY"
  sleep 5
  holds_device "$pid" || fail "the board did not open the device"
  c0=$(cpu_ticks "$pid") m0=$(thread_ticks "$pid" mqtt) n0=$(wc -l <"$WORK/bench-sub.log")
  sleep "$seconds"
  c1=$(cpu_ticks "$pid") m1=$(thread_ticks "$pid" mqtt) n1=$(wc -l <"$WORK/bench-sub.log")
  rss=$(status_kb "$pid" VmRSS)
  stop "$pid"
  wait_clear "$BOARD_DISPLAY"
  echo "$(calc %.3f "($c1 - $c0) / $tck * 60 / $seconds") $(calc %.3f "($m1 - $m0) / $tck * 60 / $seconds") $rss $((n1 - n0))"
}
read -r off_cpu _ off_rss _ < <(idle_cost)
"$INI_TOOL" "$INI" set MQTT Host 127.0.0.1
"$INI_TOOL" "$INI" set MQTT Port "$mqtt_port"
"$INI_TOOL" "$INI" set MQTT Topic bench
read -r on_cpu on_thread on_rss on_messages < <(idle_cost)
"$INI_TOOL" "$INI" set MQTT Host ""
stop "$mqtt_broker"

yes_no() { [ "$1" = 1 ] && echo yes || echo no; }
wl_ratio=$(ratio "$wl_rss" "$board_rss")
printf '\nThe board under Wayland (weston'"'"'s kiosk shell, Qt'"'"'s Wayland platform) against the same board under X11 above, idle %s s\n\n' "$seconds"
printf '| figure | X11 (Xvfb) | Wayland | ratio | goal | met |\n|---|---:|---:|---:|---|---|\n'
printf '| resident memory (VmRSS) at the end | %s MiB | %s MiB | %s | ≤ 1.25 | %s |\n' \
  "$(mib "$board_rss")" "$(mib "$wl_rss")" "$wl_ratio" "$(met "$wl_ratio <= 1.25")"
printf '| proportional memory (Pss) at the end | %s MiB | %s MiB | %s | | |\n' \
  "$(mib "$board_pss")" "$(mib "$wl_pss")" "$(ratio "$wl_pss" "$board_pss")"
printf '| EGL drivers (Mesa) mapped | | %s | | no | %s |\n' "$(yes_no "$wl_egl")" "$(met "$wl_egl == 0")"
printf '| with QT_WAYLAND_CLIENT_BUFFER_INTEGRATION=wayland-egl: VmRSS (EGL drivers mapped: %s) | | %s MiB | %s | | |\n' \
  "$(yes_no "$egl_egl")" "$(mib "$egl_rss")" "$(ratio "$egl_rss" "$board_rss")"

printf '\nThe MQTT client, idle (the device counting %s a second): the board without [MQTT] and with it, publishing to a local Mosquitto\n\n' "$rate"
printf '| figure | without MQTT | with MQTT | ratio |\n|---|---:|---:|---:|\n'
printf '| CPU time per minute (utime+stime over %s s) | %.2f s | %.2f s | %s |\n' \
  "$seconds" "$off_cpu" "$on_cpu" "$(ratio "$on_cpu" "$off_cpu")"
printf '| of which the MQTT thread | | %.2f s | |\n' "$on_thread"
printf '| resident memory (VmRSS) at the end | %s MiB | %s MiB | %s |\n' \
  "$(mib "$off_rss")" "$(mib "$on_rss")" "$(ratio "$on_rss" "$off_rss")"
printf '| messages a subscriber received per minute | | %s | |\n' "$(calc %.0f "$on_messages * 60 / $seconds")"

#!/usr/bin/env bash
# The pace of the line on a real board under Xvfb, started with libfaketime
# at 06:00 of a working Thursday in Prague (the monotonic clock left real),
# beside a simulated device and a Mosquitto broker of the test's own:
# ahead while the device counts faster than the takt (green lamp), behind
# once it stops (red lamp), a new takt typed into the Tempo box, the
# figures, the plan's bar, and the state's pace fields.
#   pace_e2e.sh BOARD SIM INI_TOOL RENDER_FIELD [SCREENSHOT.png]
here=$(dirname "$0")
source "$here/lib.sh"
BOARD_EXE=$1 SIM=$2 INI_TOOL=$3 RENDER=$4 SHOT=${5:-}
BROKER_WAIT=60

FAKETIME_LIB=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
[ -f "$FAKETIME_LIB" ] || FAKETIME_LIB=$(dpkg -L libfaketime 2>/dev/null | grep '/libfaketime.so.1$' | head -n1)
[ -n "$FAKETIME_LIB" ] && [ -f "$FAKETIME_LIB" ] || fail "libfaketime is not installed (Debian package faketime)"

start_xvfb 1920x1080

start_broker
mosquitto_sub -h 127.0.0.1 -p "$PORT" -q 1 -F '%p' -t 'plant/pace/state' >"$WORK/state.log" 2>"$WORK/sub.err" &
PIDS+=($!)

# The device counts three pieces a second from 5000; the plan is 10000.
mkfifo "$WORK/sim.in"
exec 6<>"$WORK/sim.in"
serve_device "$SIM" --count 5000 --rate 3 <&6

install_board "$BOARD_EXE"
"$INI_TOOL" "$INI" set Program Port "$WORK/device"
"$INI_TOOL" "$INI" set Program Plan 10000
"$INI_TOOL" "$INI" set MQTT Host 127.0.0.1
"$INI_TOOL" "$INI" set MQTT Port "$PORT"
"$INI_TOOL" "$INI" set MQTT Topic plant/pace
"$INI_TOOL" "$INI" set Smena Smeny "06:00-14:00;14:00-22:00"
"$INI_TOOL" "$INI" set Smena Prestavky "09:00-09:15"
"$INI_TOOL" "$INI" set Smena Dny "Po-Pá"
"$INI_TOOL" "$INI" set Smena Takt 1
"$INI_TOOL" "$INI" set Smena Tolerance 3

# A sanitizer's runtime wants to be the first library; libfaketime comes
# before it here, which does it no harm.
TZ=Europe/Prague FAKETIME="@2026-03-05 06:00:00" FAKETIME_DONT_FAKE_MONOTONIC=1 LD_PRELOAD="$FAKETIME_LIB" \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" "$BOARD" >"$WORK/board.log" 2>&1 &
BOARD_PID=$!
PIDS+=("$BOARD_PID")
wait_window "Morvex Counter" >/dev/null

# ---- the lamps: green full and red dim while ahead, the other way behind
GREEN=1780,560 RED=1780,650
wait_pixel ${GREEN/,/ } 0,255,0 "the green lamp while the line is ahead"
wait_pixel ${RED/,/ } 42,0,0 "the red lamp, dim while the line is ahead"

# last_state FIELD: that field of the newest state the broker passed on.
last_state() {
  tail -n1 "$WORK/state.log" | python3 -c 'import json,sys; v = json.load(sys.stdin)[sys.argv[1]]; print("null" if v is None else str(v).lower())' "$1" 2>/dev/null
}
state_is() { [ "$(last_state "$1")" = "$2" ]; }
wait_state() {
  wait_until "$BROKER_WAIT" state_is "$1" "$2" || fail "the state's $1 is '$(last_state "$1")', not '$2'"
}
wait_state shift "2026-03-05t06:00:00+01:00"
wait_state behind false

echo "rate 0" >&6
# The lead the line had built drains one piece a second (the takt): the
# longer a busy machine took to get here, the longer that takes.
LEAD=$(last_state difference)
[[ "$LEAD" =~ ^-?[0-9]+$ ]] || fail "no difference in the state: $(tail -n1 "$WORK/state.log")"
red_lamp() { pixel_is ${RED/,/ } 255,0,0; }
wait_until $((WINDOW_WAIT + (LEAD > 0 ? LEAD : 0))) red_lamp ||
  fail "the red lamp once the device stopped counting (a lead of $LEAD): $(pixel ${RED/,/ }) at $RED"
wait_pixel ${GREEN/,/ } 0,42,0 "the green lamp, dim while the line is behind"
wait_state behind true

# The state's figures: the difference is the shift's pieces less the
# target, and the target one a second since the board's first reading, a
# little after 06:00 (a minute allowed for a slow start).
check_figures() {
  tail -n1 "$WORK/state.log" | python3 -c '
import json, sys, datetime
s = json.load(sys.stdin)
t = datetime.datetime.fromisoformat(s["time"])
elapsed = (t - t.replace(hour=6, minute=0, second=0)).total_seconds()
ok = s["difference"] == s["shiftMade"] - s["target"] and elapsed - 60 <= s["target"] <= elapsed and s["rate"] is not None
sys.exit(0 if ok else 1)'
}
# The rate shows once the shift has had a working minute.
wait_until 120 check_figures || fail "the state's pace figures do not add up: $(tail -n1 "$WORK/state.log")"

# ---- a takt of a day a piece: the target stays 0, the line is ahead again
box_centre() { echo $(($1 + $3 / 2)) $(($2 + $4 / 2)); }
double_click_and_type $(box_centre 1290 610 430 80) "Tempo" "86400"
wait_until "$FILE_WAIT" ini_is Smena Takt 86400 || fail "the takt was not stored: '$(ini_value Smena Takt)'"
wait_pixel ${GREEN/,/ } 0,255,0 "the green lamp with a target of 0"
wait_state target 0

MADE=$(last_state made)
SHIFT_MADE=$(last_state shiftMade)
[ "$(last_state difference)" = "$SHIFT_MADE" ] || fail "the difference is not the shift's pieces: $(tail -n1 "$WORK/state.log")"
[ "$SHIFT_MADE" -gt 0 ] || fail "no piece counted in the shift: $(tail -n1 "$WORK/state.log")"

# The figures on the screen, as the board draws them.
figure() { printf '%6d' "$1"; }
expect_field EditCil 1290 610 430 80 "$(figure 0)"
expect_field EditRozdil 1290 700 430 80 "$(figure "$SHIFT_MADE")"
expect_field EditSmena 1290 520 430 80 "$(figure "$SHIFT_MADE")"

# ---- the plan's bar: made x 100 / plan percent of its height less 2, the
# fill's one-pixel black edge above and below it
PERCENT=$((MADE * 100 / 10000))
FILL=$(((440 - 2) * PERCENT / 100 - 2))
bar_fill() { count_colour 1870 520 1 440 0,255,0; }
bar_is() { [ "$(bar_fill)" = "$FILL" ]; }
wait_until "$WINDOW_WAIT" bar_is || fail "the bar's fill is $(bar_fill) pixels high, not $FILL ($PERCENT %)"

if [ -n "$SHOT" ]; then import -window root "$SHOT"; fi

kill "$BOARD_PID"
wait_exit "$BOARD_PID"
echo "PASS"

#!/usr/bin/env bash
# The real board under Xvfb against the simulated counting device: the
# device's count reaches the screen, a correction typed into the board ends
# in the device, and a plan typed into the board ends in the settings file.
# With Reconnect=1 the device is then taken away and brought back on the
# same name (the simulator ended and started again, as an adapter pulled
# out and plugged in): the board says so on standard error, opens the name
# again by itself, and a correction typed meanwhile ends in the device.
# Fields are judged by their pixels against the field rendered with the
# expected text in the same face.
#   link_e2e.sh BOARD SIM INI_TOOL RENDER_FIELD [SCREENSHOT.png]
here=$(dirname "$0")
source "$here/lib.sh"
BOARD_EXE=$1 SIM=$2 INI_TOOL=$3 RENDER=$4 SCREENSHOT=${5:-}

start_xvfb 1920x1080
install_board "$BOARD_EXE"

# The simulator, driven through its control channel on a FIFO, opened for
# reading and writing so that neither end waits for the other.
mkfifo "$WORK/sim.in"
exec 6<>"$WORK/sim.in"
serve_device "$SIM" --count 4321 --rate 0 <&6

# sim_get: the count the device holds, from a fresh answer to "get".
sim_get() {
  local before
  before=$(count_answers)
  echo get >&6
  wait_until "$WINDOW_WAIT" answers_beyond "$before" || fail "the simulator does not answer 'get'"
  grep '^count' "$WORK/sim.out" | tail -n1 | cut -d' ' -f2
}
count_answers() { grep -c '^count' "$WORK/sim.out" || true; }
answers_beyond() { [ "$(count_answers)" -gt "$1" ]; }
device_holds() { [ "$(sim_get)" = "$1" ]; }

# shows_expected X Y W H: the screen's area matches expected.png but for
# a two-hundredth of its pixels; the count that differs in DIFF.
shows_expected() {
  local x=$1 y=$2 w=$3 h=$4
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$WORK/actual.png"
  DIFF=$(compare -metric AE -fuzz 20% "$WORK/actual.png" "$WORK/expected.png" null: 2>&1 || true)
  DIFF=${DIFF%%.*}
  [[ "$DIFF" =~ ^[0-9]+$ ]] && [ "$DIFF" -lt $((w * h / 200)) ]
}

# expect_field NAME X Y W H TEXT: the field on the screen shows TEXT.
expect_field() {
  local name=$1 x=$2 y=$3 w=$4 h=$5 text=$6
  "$RENDER" "$name" "$text" "$WORK/expected.png" 2>/dev/null
  DIFF=""
  wait_until "$WINDOW_WAIT" shows_expected "$x" "$y" "$w" "$h" && return 0
  cp "$WORK/actual.png" "/tmp/link_e2e-$name-actual.png"
  cp "$WORK/expected.png" "/tmp/link_e2e-$name-expected.png"
  fail "$name does not show '$text' ($DIFF pixels differ; pictures in /tmp/link_e2e-$name-*.png)"
}

# double_click_and_type X Y CAPTION TEXT: an entry through the input box.
double_click_and_type() {
  xdotool mousemove "$1" "$2" click --repeat 2 --delay 60 1
  local box
  box=$(wait_window "$3")
  press_in_window "$box" ctrl+a
  xdotool type --delay 30 "$4"
  xdotool key Return
  wait_gone "$box"
}

"$INI_TOOL" "$INI" set Program Port "$WORK/device"
"$INI_TOOL" "$INI" set Program Reconnect 1
start_board
wait_window "Morvex Counter" >/dev/null

expect_field EditVyrobeno 448 408 520 180 "  4321"
expect_field EditZbyva 448 632 520 180 " -4321"

double_click_and_type 700 500 "Korekce stavu" "777"
expect_field EditVyrobeno 448 408 520 180 "   777"
wait_until "$WINDOW_WAIT" device_holds 777 || fail "the device does not hold the correction: $(sim_get)"

double_click_and_type 700 280 "Nastavení plánu" "1500"
expect_field EditPlan 451 184 520 180 "  1500"
expect_field EditZbyva 448 632 520 180 "   723"
wait_ini Program Plan 1500

if [ -n "$SCREENSHOT" ]; then
  xdotool mousemove 1900 1070
  import -window root "$SCREENSHOT"
fi

# A second copy on the same port is refused it, says so, and shows its
# board without counts.
mkdir -p "$WORK/second"
install -m 0755 "$BOARD_EXE" "$WORK/second/morvex-counter"
"$INI_TOOL" "$WORK/second/morvex-counter.ini" set Program Port "$WORK/device"
"$WORK/second/morvex-counter" >"$WORK/second.log" 2>&1 &
second=$!
PIDS+=("$second")
msg=$(wait_window "Chyba")
press_in_window "$msg" Return
two_boards() { [ "$(xdotool search --onlyvisible --name '^Morvex Counter$' 2>/dev/null | wc -l)" -ge 2 ]; }
wait_until "$WINDOW_WAIT" two_boards || fail "the second board did not show"
kill "$second"
expect_field EditVyrobeno 448 408 520 180 "   777"

# The device counts on: the board follows.
echo "count 123456" >&6
expect_field EditVyrobeno 448 408 520 180 "123456"

# Taken away: the board says so and keeps trying the name.
said() { grep -q -- "$1" "$WORK/board.log"; }
kill "$SIM_PID"
wait "$SIM_PID" 2>/dev/null || true
wait_until "$WINDOW_WAIT" said "the device went away; trying to open it again once a second" ||
  fail "the board did not say the device went away"
wait_until "$WINDOW_WAIT" said "does not open: no such device" || fail "the board did not say why the port is missing"
double_click_and_type 700 500 "Korekce stavu" "999"

# Back on the same name, holding another count: the correction goes out.
serve_device "$SIM" --count 2468 --rate 0 <&6
wait_until "$WINDOW_WAIT" said "is open again" || fail "the board did not open the port again"
wait_until "$WINDOW_WAIT" device_holds 999 || fail "the correction made while away did not reach the device: $(sim_get)"
expect_field EditVyrobeno 448 408 520 180 "   999"
echo "PASS"

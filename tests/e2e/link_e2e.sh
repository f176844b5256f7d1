#!/usr/bin/env bash
# The real board under Xvfb against the simulated counting device: the
# device's count reaches the screen, a correction typed into the board ends
# in the device, and a plan typed into the board ends in the settings file.
# A device that falls silent leaves its counts at half strength until it
# answers again. With Reconnect=1 the device is then taken away and brought back on the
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

# Silent: the last counts stay, at half strength; answering again, in full.
echo "fault silent" >&6
expect_field EditVyrobeno 448 408 520 180 "123456" dimmed
expect_field EditZbyva 448 632 520 180 "-121956" dimmed
echo "fault none" >&6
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

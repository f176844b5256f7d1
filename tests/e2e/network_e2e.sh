#!/usr/bin/env bash
# The real board under Xvfb counting from the simulated device over the
# network, in both forms (Modbus TCP and RTU over TCP). A device that
# refuses the first connection brings the port message once, with the
# reason on standard error, and the board shows. A device that answers
# brings its count to the screen and takes a correction; with Reconnect=1
# it is then taken off the network and back (the simulator's unplug and
# plug): the board says so, connects again by itself, and a correction
# typed meanwhile ends in the device. Fields are judged by their pixels.
#   network_e2e.sh BOARD SIM INI_TOOL RENDER_FIELD
here=$(dirname "$0")
source "$here/lib.sh"
BOARD_EXE=$1 SIM=$2 INI_TOOL=$3 RENDER=$4

start_xvfb 1920x1080
install_board "$BOARD_EXE"

said() { grep -q -- "$1" "$WORK/board.log"; }
said_times() { [ "$(grep -c -- "$1" "$WORK/board.log")" -eq "$2" ]; }

for form in tcp rtu-over-tcp; do
  # The simulator on a port the system picks, driven through a FIFO.
  rm -f "$WORK/sim.in"
  mkfifo "$WORK/sim.in"
  exec 6<>"$WORK/sim.in"
  : >"$WORK/sim.out"
  "$SIM" --"$form" 127.0.0.1:0 --count 4321 <&6 >"$WORK/sim.out" 2>&1 &
  SIM_PID=$!
  PIDS+=("$SIM_PID")
  sim_ready() { grep -q '^ready' "$WORK/sim.out"; }
  wait_until "$WINDOW_WAIT" sim_ready || fail "the simulator did not get ready: $(cat "$WORK/sim.out")"
  port=$(grep '^ready' "$WORK/sim.out" | head -n1 | cut -d' ' -f2)
  answers() { grep -c "$1" "$WORK/sim.out" || true; }
  # order CMD ANSWER: one command, waiting for its answer.
  order() {
    ORDER_ANSWER=$2
    ORDER_BEFORE=$(answers "^$2")
    echo "$1" >&6
    wait_until "$WINDOW_WAIT" answered || fail "the simulator did not answer '$1'"
  }
  answered() { [ "$(answers "^$ORDER_ANSWER")" -gt "$ORDER_BEFORE" ]; }
  sim_get() {
    order get count
    grep '^count' "$WORK/sim.out" | tail -n1 | cut -d' ' -f2
  }
  device_holds() { [ "$(sim_get)" = "$1" ]; }

  # Off the network: the first connection is refused.
  order unplug ok
  "$INI_TOOL" "$INI" set Program Port "$port"
  "$INI_TOOL" "$INI" set Program Reconnect 0
  start_board
  msg=$(wait_window "Chyba")
  said "does not connect: connection refused" || fail "no reason on standard error: $(cat "$WORK/board.log")"
  press_in_window "$msg" Return
  wait_window "Morvex Counter" >/dev/null
  said_times "does not connect" 1 || fail "the reason said more than once: $(cat "$WORK/board.log")"
  kill "$BOARD_PID"
  wait_exit "$BOARD_PID"

  # On the network: counts, a correction, and the device away and back.
  order plug ready
  "$INI_TOOL" "$INI" set Program Reconnect 1
  start_board
  wait_window "Morvex Counter" >/dev/null
  expect_field EditVyrobeno 448 408 520 180 "  4321"
  double_click_and_type 700 500 "Korekce stavu" "777"
  expect_field EditVyrobeno 448 408 520 180 "   777"
  wait_until "$WINDOW_WAIT" device_holds 777 || fail "the device does not hold the correction: $(sim_get)"

  order unplug ok
  wait_until "$WINDOW_WAIT" said "the connection was lost; trying to connect again once a second" ||
    fail "the board did not say the connection was lost: $(cat "$WORK/board.log")"
  double_click_and_type 700 500 "Korekce stavu" "999"
  order plug ready
  wait_until "$WINDOW_WAIT" said "is connected again" || fail "the board did not connect again"
  wait_until "$WINDOW_WAIT" device_holds 999 || fail "the correction made while away did not reach the device: $(sim_get)"
  expect_field EditVyrobeno 448 408 520 180 "   999"
  if window_named "Chyba" >/dev/null 2>&1; then fail "a port message with Reconnect and a device that answered"; fi

  kill "$BOARD_PID"
  wait_exit "$BOARD_PID"
  echo quit >&6
  wait_exit "$SIM_PID"
  exec 6>&-
done
echo "PASS"

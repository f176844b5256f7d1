#!/usr/bin/env bash
# The layout editor on the real board under Xvfb: an element is armed from
# its menu and dragged with the mouse, the layout is saved from the board's
# menu, and the next start shows the element where it was left.
#   editor_e2e.sh BOARD SIM INI_TOOL
here=$(dirname "$0")
source "$here/lib.sh"
BOARD_EXE=$1 SIM=$2 INI_TOOL=$3

start_xvfb 1920x1080
install_board "$BOARD_EXE"
"$SIM" --pty-link "$WORK/device" --count 42 --rate 0 </dev/null >"$WORK/sim.out" 2>"$WORK/sim.err" &
PIDS+=($!)
for _ in $(seq 50); do grep -q '^ready' "$WORK/sim.out" && break; sleep 0.1; done
"$INI_TOOL" "$INI" set Program Port "$WORK/device"

# menu_item X Y N: right click at X,Y, then the menu's Nth item (1 = first).
menu_item() {
  xdotool mousemove "$1" "$2" click 3
  sleep 0.6
  local keys=()
  for _ in $(seq "$3"); do keys+=(Down); done
  xdotool key "${keys[@]}" Return
  sleep 0.3
}

start_board
wait_window "Morvex Counter" >/dev/null
sleep 1
# The clock field stands at 1064,184 (297 x 121), dark olive inside.
[ "$(pixel 1072 300)" = "48,48,0" ] || fail "clock field not where built: $(pixel 1072 300)"

menu_item 1200 250 1 # "Poloha/Velikost (myší)"
xdotool mousemove 1200 250 mousedown 1
for step in 1 2 3 4 5; do xdotool mousemove $((1200 - 20 * step)) $((250 + 60 * step)); sleep 0.05; done
xdotool mouseup 1
sleep 0.3
[ "$(pixel 972 600)" = "48,48,0" ] || fail "clock field did not move: $(pixel 972 600)"
[ "$(pixel 1300 190)" = "0,0,0" ] || fail "clock field still at its old place"

menu_item 1700 1000 2 # "Ulož nastavení"
[ "$("$INI_TOOL" "$INI" get Object.EditCas Left)" = 964 ] || fail "Left not saved: $("$INI_TOOL" "$INI" get Object.EditCas Left)"
[ "$("$INI_TOOL" "$INI" get Object.EditCas Top)" = 484 ] || fail "Top not saved"

menu_item 1700 1000 5 # "Ukončit"
wait_exit "$BOARD_PID" 10
[ "$EXIT_RC" = 0 ] || fail "exit code $EXIT_RC"

# The next start loads the layout.
start_board
wait_window "Morvex Counter" >/dev/null
sleep 1
[ "$(pixel 972 600)" = "48,48,0" ] || fail "clock field not where it was saved: $(pixel 972 600)"
[ "$(pixel 1300 190)" = "0,0,0" ] || fail "clock field back at its built place"
echo "PASS"

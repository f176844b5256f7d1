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
wait_until "$WINDOW_WAIT" grep -q '^ready' "$WORK/sim.out" || fail "simulator not ready: $(cat "$WORK/sim.err")"
"$INI_TOOL" "$INI" set Program Port "$WORK/device"

# menu_item X Y N: right click at X,Y, then the menu's Nth item (1 = first).
menu_item() {
  local keys=()
  for _ in $(seq "$3"); do keys+=(Down); done
  menu_command "$1" "$2" "${keys[@]}" Return
}

# The clock field stands at 1064,184 (297 x 121), dark olive inside.
start_board
wait_window "Morvex Counter" >/dev/null
wait_pixel 1072 300 48,48,0 "clock field not where built"

menu_item 1200 250 1 # "Poloha/Velikost (myší)"
xdotool mousemove 1200 250 mousedown 1
for step in 1 2 3 4 5; do xdotool mousemove $((1200 - 20 * step)) $((250 + 60 * step)); sleep 0.05; done
xdotool mouseup 1
wait_pixel 972 600 48,48,0 "clock field did not move"
# One repaint clears the old place and fills the new one.
holds_for "$SETTLE" pixel_is 1300 190 0,0,0 || fail "clock field still at its old place: $(pixel 1300 190)"

menu_item 1700 1000 2 # "Ulož nastavení"
wait_ini Object.EditCas Left 964
wait_ini Object.EditCas Top 484

menu_item 1700 1000 5 # "Ukončit"
wait_exit "$BOARD_PID"
[ "$EXIT_RC" = 0 ] || fail "exit code $EXIT_RC"

# The next start loads the layout.
start_board
wait_window "Morvex Counter" >/dev/null
wait_pixel 972 600 48,48,0 "clock field not where it was saved"
holds_for "$SETTLE" pixel_is 1300 190 0,0,0 || fail "clock field back at its built place: $(pixel 1300 190)"
echo "PASS"

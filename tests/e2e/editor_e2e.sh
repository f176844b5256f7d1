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
serve_device "$SIM" --count 42 --rate 0 </dev/null
"$INI_TOOL" "$INI" set Program Port "$WORK/device"

# menu_item X Y N: right click at X,Y, then the menu's Nth item (1 = first).
menu_item() {
  local keys=()
  for _ in $(seq "$3"); do keys+=(Down); done
  menu_command "$1" "$2" "${keys[@]}" Return
}

# The clock field stands at 1064,184 (297 x 121), dark olive inside. It is
# dragged in five steps of -20,+60; at_step K: the field's inside near its
# lower left corner where step K puts it, a place no other step covers.
at_step() { pixel_is $((1072 - 20 * $1)) $((300 + 60 * $1)) 48,48,0; }
start_board
wait_window "Morvex Counter" >/dev/null
wait_until "$WINDOW_WAIT" at_step 0 || fail "clock field not where built: $(pixel 1072 300)"

# drag_clock: arms the clock field and drags it; status 1 if the board took
# the press only once the pointer had moved on. The board takes the grab
# point from where the pointer is when it handles the press, so a starved
# board can start the drag a step late and leave the field where it was at
# the first step; the operator then makes the gesture again. Each step waits
# for the field to follow, so only the first can meet that.
drag_clock() {
  local step
  menu_item 1200 250 1 # "Poloha/Velikost (myší)"
  xdotool mousemove 1200 250 mousedown 1
  for step in 1 2 3 4 5; do
    xdotool mousemove $((1200 - 20 * step)) $((250 + 60 * step))
    wait_until "$WINDOW_WAIT" at_step "$step" && continue
    xdotool mouseup 1
    [ "$step" = 1 ] && at_step 0 && return 1
    fail "clock field did not follow step $step of the drag"
  done
  xdotool mouseup 1
}
for attempt in 1 2 3 4; do
  drag_clock && break
  echo "NOTE: the board took the press late; drag $attempt made again" >&2
  [ "$attempt" -lt 4 ] || fail "clock field did not move in four drags"
done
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

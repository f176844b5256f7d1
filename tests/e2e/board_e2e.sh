#!/usr/bin/env bash
# The real board under Xvfb with no window manager: with no port to open it
# says so before it shows; then it covers the screen, draws the built-in
# layout, opens its menu on a right click and ends on "Ukončit" with exit
# code 0. With a second argument, the screenshot is kept there.
here=$(dirname "$0")
source "$here/lib.sh"

start_xvfb 1920x1080
install_board "$1"
printf '[Program]\r\nPlan=1500\r\nPort=\r\n' >"$INI"
start_board

msg=$(wait_window "Chyba")
xdotool search --onlyvisible --name "^Morvex Counter\$" >/dev/null 2>&1 && fail "board shown before the port message"
press_in_window "$msg" Return

win=$(wait_window "Morvex Counter")
geometry=$(xdotool getwindowgeometry "$win")
echo "$geometry" | grep -q "Position: 0,0" || fail "board not at the origin: $geometry"
echo "$geometry" | grep -q "Geometry: 1920x1080" || fail "board does not cover the screen: $geometry"
sleep 1

# Black board, dark red count fields, dark grey product field.
[ "$(pixel 1700 1000)" = "0,0,0" ] || fail "board is not black: $(pixel 1700 1000)"
[ "$(pixel 460 350)" = "32,0,0" ] || fail "plan field is not dark red: $(pixel 460 350)"
[ "$(pixel 20 30)" = "32,32,32" ] || fail "product field is not dark grey: $(pixel 20 30)"
# Text in its colours: white plan digits and label, lime and red labels,
# aqua product designation.
[ "$(count_colour 451 184 520 180 255,255,255)" -gt 500 ] || fail "no white plan digits"
[ "$(count_colour 208 224 159 89 255,255,255)" -gt 200 ] || fail "no white 'Plán'"
[ "$(count_colour 48 448 336 89 0,255,0)" -gt 200 ] || fail "no lime 'Vyrobeno'"
[ "$(count_colour 168 680 218 89 255,0,0)" -gt 200 ] || fail "no red 'Zbývá'"
[ "$(count_colour 14 24 1411 105 0,255,255)" -gt 500 ] || fail "no aqua product text"

if [ -n "${2:-}" ]; then
  import -window root "$2"
fi

# The board menu opens on a right click on the free board; its last item,
# "Ukončit", ends the program.
xdotool mousemove 1700 1000 click 3
sleep 0.5
menu=$(xdotool search --onlyvisible --classname morvex-counter 2>/dev/null | grep -v "^$win\$" | head -n1 || true)
[ -n "$menu" ] || fail "no menu after the right click"
xdotool key Up Return
wait_exit "$BOARD_PID" 10
[ "$EXIT_RC" = 0 ] || fail "exit code $EXIT_RC"
echo "PASS"

#!/usr/bin/env bash
# The real board under Xvfb with no window manager: with no port to open it
# shows itself and says so in a box over itself, and why on standard error;
# it covers the screen, draws the built-in layout, opens its menu on a right
# click and ends on "Ukončit" with exit code 0. With a second argument, the
# screenshot is kept there.
here=$(dirname "$0")
source "$here/lib.sh"

start_xvfb 1920x1080
install_board "$1"
printf '[Program]\r\nPlan=1500\r\nPort=\r\n' >"$INI"
start_board

msg=$(wait_window "Chyba")
window_named "Morvex Counter" >/dev/null || fail "the port message came before the board"
press_in_window "$msg" Return
said_why() { grep -q 'link: port "" does not open: no port is named in the settings (Program/Port)' "$WORK/board.log"; }
wait_until "$WINDOW_WAIT" said_why || fail "the board did not say why the port did not open"

win=$(wait_window "Morvex Counter")
# Without an [MQTT] section the MQTT client library, and the TLS library it
# brings, are never loaded.
grep -E "libmosquitto|libssl" "/proc/$BOARD_PID/maps" >/dev/null && fail "a board without MQTT loaded its libraries"
geometry=$(xdotool getwindowgeometry "$win")
echo "$geometry" | grep -q "Position: 0,0" || fail "board not at the origin: $geometry"
echo "$geometry" | grep -q "Geometry: 1920x1080" || fail "board does not cover the screen: $geometry"

# Black board, dark red count fields, dark grey product field.
wait_pixel 1700 1000 0,0,0 "board is not black"
wait_pixel 460 350 32,0,0 "plan field is not dark red"
wait_pixel 20 30 32,32,32 "product field is not dark grey"
# Text in its colours: white plan digits and label, lime and red labels,
# aqua product designation.
wait_colour 451 184 520 180 255,255,255 500 "no white plan digits"
wait_colour 208 224 159 89 255,255,255 200 "no white 'Plán'"
wait_colour 48 448 336 89 0,255,0 200 "no lime 'Vyrobeno'"
wait_colour 168 680 218 89 255,0,0 200 "no red 'Zbývá'"
wait_colour 14 24 1411 105 0,255,255 500 "no aqua product text"

if [ -n "${2:-}" ]; then
  import -window root "$2"
fi

# The board menu opens on a right click on the free board; its last item,
# "Ukončit", ends the program.
menu_command 1700 1000 Up Return
wait_exit "$BOARD_PID"
[ "$EXIT_RC" = 0 ] || fail "exit code $EXIT_RC"
echo "PASS"

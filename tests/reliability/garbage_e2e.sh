#!/usr/bin/env bash
# The real board under Xvfb on a settings file of binary garbage: it says
# that its port does not open, then shows the built-in board with its
# default texts, ends on "Ukončit" with exit code 0, and leaves the file as
# it was. The garbage ends in an empty "Port", so no serial line is touched.
#   garbage_e2e.sh BOARD
here=$(dirname "$0")
source "$here/../e2e/lib.sh"

start_xvfb 1920x1080
install_board "$1"
# 256 KiB of reproducible bytes, NUL and line ends among them.
LC_ALL=C awk 'BEGIN { srand(1250); for (i = 0; i < 262144; i++) printf "%c", int(rand() * 256) }' >"$INI"
printf '\r\n[Program]\r\nPort=\r\n' >>"$INI"
cp "$INI" "$WORK/garbage.ini"
start_board

msg=$(wait_window "Chyba")
press_in_window "$msg" Return
wait_window "Morvex Counter" >/dev/null

# The built-in look: black board, dark red plan field, dark grey product
# field with the default aqua text, white "Plán".
wait_pixel 1700 1000 0,0,0 "board is not black"
wait_pixel 460 350 32,0,0 "plan field is not dark red"
wait_pixel 20 30 32,32,32 "product field is not dark grey"
wait_colour 14 24 1411 105 0,255,255 500 "no aqua product text"
wait_colour 208 224 159 89 255,255,255 200 "no white 'Plán'"

menu_command 1700 1000 Up Return # "Ukončit"
wait_exit "$BOARD_PID"
[ "$EXIT_RC" = 0 ] || fail "exit code $EXIT_RC"
cmp -s "$INI" "$WORK/garbage.ini" || fail "the settings file was changed"
echo "PASS"

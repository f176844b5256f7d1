#!/usr/bin/env bash
# The real board on Qt's native Wayland platform, in weston on its X11 back
# end inside Xvfb: the compositor draws into an X window that covers the X
# screen, so the board is judged by the X screen's pixels and worked with
# xdotool, as under X11.
#
# In weston's kiosk shell, which shows every window that belongs to no other
# full screen: the board starts before its counting device is there (with
# Reconnect=1), shows itself and the port message over it, and counts once
# the device appears while the message is still open; its menu opens; an
# input box opens over the board at its own size, and a plan typed into it
# ends in the settings file. The board has loaded no EGL driver. In
# weston's desktop shell, which has no task bar and no tray, "Minimalizovat"
# leaves the board where it is. On a 1280x720 output the whole layout is
# drawn smaller, each field where the factor puts its place at 1920x1080.
#   wayland_e2e.sh BOARD SIM INI_TOOL RENDER_FIELD
here=$(dirname "$0")
source "$here/lib.sh"
BOARD_EXE=$1 SIM=$2 INI_TOOL=$3 RENDER=$4

start_xvfb 1920x1080
install_board "$BOARD_EXE"

# weston_window: weston's X window (it has no plain X name to search for).
weston_window() {
  local id
  id=$(xdotool search --onlyvisible --class '^Weston Compositor$' 2>/dev/null | head -n1 || true)
  [ -n "$id" ] && echo "$id"
}

# start_weston SHELL [WIDTHxHEIGHT]: weston with that shell (kiosk, desktop)
# in an output of that size (the X screen's) at the screen's corner; the
# board will use it. WESTON_PID, WESTON_WINDOW.
start_weston() {
  local socket="wayland-$1-${2:-1920x1080}" size=${2:-1920x1080}
  weston --backend=x11-backend.so --use-pixman --width="${size%x*}" --height="${size#*x}" --shell="$1-shell.so" \
    --socket="$socket" --idle-time=0 --no-config >"$WORK/weston-$1.log" 2>&1 &
  WESTON_PID=$!
  PIDS+=("$WESTON_PID")
  wait_until "$WINDOW_WAIT" test -S "$XDG_RUNTIME_DIR/$socket" || fail "weston did not start: $(tail -n5 "$WORK/weston-$1.log")"
  WESTON_WINDOW=$(wait_until "$WINDOW_WAIT" weston_window) || fail "weston's window did not show"
  export WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland
}
stop_weston() {
  kill "$WESTON_PID"
  wait "$WESTON_PID" 2>/dev/null || true
}

# Qt's light grey of boxes, which the board itself never shows.
BOX=239,239,239
box_at() { colour_over "$1" "$2" "$3" "$4" "$BOX" 200; }
no_box_at() { [ "$(count_colour "$1" "$2" "$3" "$4" "$BOX")" -eq 0 ]; }
# The board's menu, white, opened near the bottom right corner where the
# board shows nothing white but the mouse pointer, which weston draws.
MENU_AREA=(1300 600 620 480)
menu_open() { colour_over "${MENU_AREA[@]}" 255,255,255 500; }
menu_closed() { [ "$(count_colour "${MENU_AREA[@]}" 255,255,255)" -lt 100 ]; }
# The middle of the screen, where a box that belongs to the board stands.
MIDDLE=(660 390 600 300)
# The board is on the screen: its dark grey product field and its black
# ground in opposite corners, which a full-screen box would cover.
board_around() { pixel_is 20 30 32,32,32 && pixel_is 1900 1060 0,0,0; }

# ---- The kiosk shell

start_weston kiosk
"$INI_TOOL" "$INI" set Program Port "$WORK/device"
"$INI_TOOL" "$INI" set Program Reconnect 1
start_board

wait_until "$WINDOW_WAIT" box_at "${MIDDLE[@]}" || fail "no port message in the middle of the screen"
board_around || fail "the port message is not over the board"
grep -q libQt6WaylandClient "/proc/$BOARD_PID/maps" || fail "the board does not run on Qt's Wayland platform"

# The device appears while the message waits for its OK: the board counts
# (seen in "Zbývá", which the box does not cover).
serve_device "$SIM" --count 4321 --rate 0 </dev/null
expect_field EditZbyva 448 632 520 180 " -4321"
box_at "${MIDDLE[@]}" || fail "the port message went away by itself"
# On a busy machine the box was seen to stand after a Return, its OK
# focused, as if weston had left the keyboard with the board, whose input
# the box blocks. A click on the box gives it the keyboard, as an operator
# would; then Return, again while it stands.
return_closes_box() {
  xdotool mousemove 960 540 click 1
  no_box_at "${MIDDLE[@]}" && return 0
  press_in_window "$WESTON_WINDOW" Return
  wait_until 10 no_box_at "${MIDDLE[@]}"
}
wait_until "$WINDOW_WAIT" return_closes_box || fail "the port message did not close"
expect_field EditVyrobeno 448 408 520 180 "  4321"
# Where the clock and date, and the counts, stand on a full-size output.
FIELDS=("48,48,0" "32,0,0")
fields_shot() {
  import -window root "$WORK/shot.png" 2>/dev/null || return 1
  BOXES=()
  local c
  for c in "${FIELDS[@]}"; do
    BOXES+=("$(box_of "$WORK/shot.png" "$c")")
    [ -n "${BOXES[-1]}" ] || return 1
  done
}
fields_shot || fail "no clock, date or count fields on the board"
FULL=("${BOXES[@]}")

# menu_on_board KEY...: the board's menu, opened with a right click and
# worked with the keys; returns once it has closed.
menu_on_board() {
  xdotool mousemove 1700 1000 click 3
  wait_until "$WINDOW_WAIT" menu_open || fail "no menu opened"
  press_in_window "$WESTON_WINDOW" "$@"
  wait_until "$WINDOW_WAIT" menu_closed || fail "the menu did not close"
}
menu_on_board Escape

# An input box over the board, at its own size; the plan typed into it is
# stored and shown.
xdotool mousemove 700 280
double_click 1
wait_until "$WINDOW_WAIT" box_at "${MIDDLE[@]}" || fail "no input box in the middle of the screen"
board_around || fail "the input box covers the board"
press_in_window "$WESTON_WINDOW" ctrl+a
xdotool type --delay 30 1500
xdotool key Return
wait_ini Program Plan 1500
expect_field EditPlan 451 184 520 180 "  1500"
expect_field EditZbyva 448 632 520 180 " -2821"

# Drawn with shared memory, the board loads neither Qt's EGL integration
# nor Mesa's EGL and drivers (Qt links the EGL dispatcher, libEGL, always).
MESA="WaylandEglClientHwIntegration|libEGL_mesa|libLLVM|libgallium|/dri/"
if grep -E "$MESA" "/proc/$BOARD_PID/maps" >/dev/null; then
  fail "the board loaded EGL drivers: $(grep -E "$MESA" "/proc/$BOARD_PID/maps" | awk '{print $6}' | sort -u | tr '\n' ' ')"
fi
# Nor does standard error (the journal) get Qt's warnings about the
# integration it was told to do without.
if grep -q "client buffer integration" "$WORK/board.log"; then
  fail "Qt's notes about the missing integration reached standard error: $(grep "buffer integration" "$WORK/board.log")"
fi

menu_on_board Up Return # "Ukončit"
wait_exit "$BOARD_PID"
[ "$EXIT_RC" = 0 ] || fail "exit code $EXIT_RC"
stop_weston

# ---- The desktop shell: no task bar, no tray

start_weston desktop
start_board
expect_field EditVyrobeno 448 408 520 180 "  4321"
menu_on_board Up Up Return # "Minimalizovat"
holds_for "$SETTLE" board_around || fail "the board left the screen on Minimalizovat"
expect_field EditVyrobeno 448 408 520 180 "  4321"
menu_on_board Up Return
wait_exit "$BOARD_PID"
stop_weston

# ---- A small output: the whole layout, drawn smaller

start_weston kiosk 1280x720
start_board
# The built-in layout reaches 1425 across and 812 down: 720 / 812.
F=$(awk 'BEGIN { print 720 / 812 }')
# in_proportion: each field where the factor puts it, to 3 pixels, and the
# clock's and date's digits in theirs.
in_proportion() {
  fields_shot || return 1
  local i
  for i in "${!FIELDS[@]}"; do
    awk -v f="$F" -v one="${FULL[i]}" -v now="${BOXES[i]}" 'BEGIN {
        split(one, a, " "); split(now, n, " ")
        if (n[3] > 1280 || n[4] > 720) exit 1
        for (k = 1; k <= 4; k++) if (n[k] - a[k] * f > 3 || a[k] * f - n[k] > 3) exit 1
      }' || return 1
  done
  read -r l t r b <<<"${BOXES[0]}"
  [ "$(count_colour "$l" "$t" $((r - l)) $((b - t)) 255,255,0)" -gt 1000 ]
}
wait_until "$WINDOW_WAIT" in_proportion ||
  fail "on a 1280x720 output the fields stand at ${BOXES[*]:-nowhere}, not ${FULL[*]} times $F"
kill "$BOARD_PID"
wait "$BOARD_PID" 2>/dev/null || true
echo "PASS"

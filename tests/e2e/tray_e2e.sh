#!/usr/bin/env bash
# The real board under Xvfb with no window manager, first without a
# notification area, then with trayer giving it one. Without one, hiding
# leaves the board on the screen. With one, the board's icon sits in it:
# its menu opens when the right button comes up, "Skrýt aplikaci" takes the
# board off the screen while the icon animates, a double-click with any
# button brings the board back over the whole screen and in front, the
# board comes back when the panel ends while it is hidden, and "Ukončit
# aplikaci" ends the hidden board.
#   tray_e2e.sh BOARD
here=$(dirname "$0")
source "$here/lib.sh"

start_xvfb 1280x800
# No D-Bus notification host: the icon goes into trayer's XEmbed area.
unset DBUS_SESSION_BUS_ADDRESS
install_board "$1"
printf '[Program]\r\nPort=\r\n' >"$INI"

# start_board_past_port_message: the board without a port; its message is
# closed and the board's window id is left in WIN.
start_board_past_port_message() {
  start_board
  local msg
  msg=$(wait_window "Chyba")
  press_in_window "$msg" Return
  WIN=$(wait_window "Morvex Counter")
}

# covers_screen WINDOW: at the origin, as large as the screen.
covers_screen() {
  local g
  g=$(xdotool getwindowgeometry "$1")
  echo "$g" | grep -q "Position: 0,0" && echo "$g" | grep -q "Geometry: 1280x800"
}

# board_menu KEYS...: the board's own menu, opened on the free board
# and worked with the keyboard.
board_menu() { menu_command 1200 700 "$@"; }

# ---- Without a notification area: "Minimalizovat" keeps the board in reach.
start_board_past_port_message
board_menu Up Up Return # "Minimalizovat"
holds_for "$SETTLE" viewable "$WIN" || fail "without a notification area the board left the screen"
board_menu Up Return # "Ukončit"
wait_exit "$BOARD_PID"
[ "$EXIT_RC" = 0 ] || fail "exit code $EXIT_RC"

# ---- With trayer as the notification area.

# start_trayer: the panel with the notification area; PANEL, TRAYER_PID.
start_trayer() {
  trayer --edge bottom --align right --widthtype request --height 24 --SetDockType true \
    --transparent false --tint 0x404040 >"$WORK/trayer.log" 2>&1 &
  TRAYER_PID=$!
  PIDS+=("$TRAYER_PID")
  PANEL=$(wait_until "$WINDOW_WAIT" panel_window) || fail "trayer did not start: $(cat "$WORK/trayer.log")"
}
panel_window() {
  local id
  id=$(xdotool search --onlyvisible --classname '^panel$' 2>/dev/null | head -n1 || true)
  [ -n "$id" ] && echo "$id"
}

# find_icon: the board's small window that the panel holds; ICON.
find_icon() {
  ICON=$(wait_until "$WINDOW_WAIT" icon_window) || fail "no icon in the notification area"
}

start_trayer
start_board_past_port_message
find_icon

# The board is over the panel, as the shown board covers the screen; the
# operator reaches the icon once the panel is in front and the icon has
# drawn itself again there.
raise_panel() {
  xdotool windowraise "$PANEL"
  wait_until "$WINDOW_WAIT" above "$PANEL" "$WIN" || fail "the panel did not come to the front"
  wait_until "$WINDOW_WAIT" icon_drawn || fail "the icon did not draw itself: $(icon_colours) colours"
}
icon_picture() { import -window "$ICON" -depth 8 txt:- 2>/dev/null | md5sum | cut -d' ' -f1; }
icon_colours() { import -window "$ICON" -format %k info: 2>/dev/null || echo 0; }
icon_drawn() { [ "$(icon_colours)" -gt 2 ]; }
icon_rests() { [ "$(icon_picture)" = "$REST" ]; }
board_hidden() { ! viewable "$WIN"; }
# above WINDOW OTHER: WINDOW stands in front of OTHER (xwininfo lists the
# root's children from the top down).
above() {
  local list a b
  list=$(xwininfo -root -children)
  a=$(echo "$list" | grep -n "$(printf '0x%x ' "$1")" | head -n1 | cut -d: -f1)
  b=$(echo "$list" | grep -n "$(printf '0x%x ' "$2")" | head -n1 | cut -d: -f1)
  [ -n "$a" ] && [ -n "$b" ] && [ "$a" -lt "$b" ]
}
icon_click() { xdotool mousemove --window "$ICON" 11 11 click "$@"; }
# tray_menu KEYS...: the icon's menu, opened with the right button, worked
# with the keys; returns once it has closed.
tray_menu() {
  local menu
  icon_click 3
  menu=$(wait_menu)
  xdotool key "$@"
  wait_gone "$menu"
}
# hide_board: "Skrýt aplikaci" from the icon's menu.
hide_board() {
  tray_menu Up Return
  wait_until "$WINDOW_WAIT" board_hidden || fail "'Skrýt aplikaci' left the board on the screen"
}
# restored: the board shown over the whole screen and in front; if not,
# what it lacks in LACKS.
restored() {
  LACKS=""
  viewable "$WIN" || LACKS+=" shown"
  covers_screen "$WIN" || LACKS+=" over the screen"
  above "$WIN" "$PANEL" || LACKS+=" in front"
  [ -z "$LACKS" ]
}
single_click_ignored() { board_hidden && no_menu; }

raise_panel
REST=$(icon_picture)

# The menu opens when the right button comes up, not when it goes down.
xdotool mousemove --window "$ICON" 11 11 mousedown 3
holds_for "$SETTLE" no_menu || fail "the menu opened on the press"
xdotool mouseup 3
menu=$(wait_menu)
xdotool key Escape
wait_gone "$menu"

# "Skrýt aplikaci": the board leaves the screen, the icon animates.
raise_panel
hide_board
declare -A seen=()
# three_pictures: the icon has shown three different pictures by now.
three_pictures() {
  seen[$(icon_picture)]=1
  [ "${#seen[@]}" -ge 3 ]
}
wait_until "$WINDOW_WAIT" three_pictures ||
  fail "the icon does not animate while the board is hidden (${#seen[@]} pictures)"

# A single click does nothing.
icon_click 1
holds_for "$SETTLE" single_click_ignored ||
  fail "a single click $(board_hidden && echo "opened the menu" || echo "brought the board back")"

# A double-click with any button brings the board back over the whole
# screen and in front; the icon rests again.
first=1
for button in 1 3 2; do
  if [ "$first" = 0 ]; then
    hide_board
  fi
  first=0
  xdotool mousemove --window "$ICON" 11 11
  double_click "$button"
  wait_until "$WINDOW_WAIT" restored ||
    fail "a double-click with button $button did not bring the board back; not:$LACKS"
  holds_for "$SETTLE" no_menu || fail "a double-click with button $button opened the menu"
  raise_panel
  wait_until "$WINDOW_WAIT" icon_rests ||
    fail "the icon does not rest on its picture after a double-click with button $button"
done

# "Obnovit aplikaci" on the shown board keeps it shown and in front.
raise_panel
tray_menu Up Up Return
wait_until "$WINDOW_WAIT" restored ||
  fail "'Obnovit aplikaci' did not keep the board in front over the screen; not:$LACKS"

# The panel ends while the board is hidden: the board comes back. When the
# panel is started again, the icon is back in it.
raise_panel
hide_board
kill "$TRAYER_PID"
wait "$TRAYER_PID" 2>/dev/null || true
back_over_screen() { viewable "$WIN" && covers_screen "$WIN"; }
wait_until "$WINDOW_WAIT" back_over_screen ||
  fail "the board did not come back over the screen when the notification area went away"
start_trayer
find_icon

# "Ukončit aplikaci" ends the hidden board.
raise_panel
hide_board
tray_menu Down Return
wait_exit "$BOARD_PID"
[ "$EXIT_RC" = 0 ] || fail "exit code $EXIT_RC"
echo "PASS"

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

viewable() { xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsViewable"; }

# wait_for SECONDS COMMAND...: until the command succeeds.
wait_for() {
  local secs=$1 i
  shift
  for i in $(seq $((secs * 10))); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# covers_screen WINDOW: at the origin, as large as the screen.
covers_screen() {
  local g
  g=$(xdotool getwindowgeometry "$1")
  echo "$g" | grep -q "Position: 0,0" && echo "$g" | grep -q "Geometry: 1280x800"
}

# board_menu KEYS...: the board's own menu, opened on the free board
# and worked with the keyboard.
board_menu() {
  xdotool mousemove 1200 700 click 3
  sleep 0.5
  xdotool key "$@"
}

# ---- Without a notification area: "Minimalizovat" keeps the board in reach.
start_board_past_port_message
board_menu Up Up Return # "Minimalizovat"
sleep 1
viewable "$WIN" || fail "without a notification area the board left the screen"
board_menu Up Return # "Ukončit"
wait_exit "$BOARD_PID" 10
[ "$EXIT_RC" = 0 ] || fail "exit code $EXIT_RC"

# ---- With trayer as the notification area.

# start_trayer: the panel with the notification area; PANEL, TRAYER_PID.
start_trayer() {
  trayer --edge bottom --align right --widthtype request --height 24 --SetDockType true \
    --transparent false --tint 0x404040 >"$WORK/trayer.log" 2>&1 &
  TRAYER_PID=$!
  PIDS+=("$TRAYER_PID")
  PANEL=""
  for _ in $(seq 100); do
    PANEL=$(xdotool search --onlyvisible --classname '^panel$' 2>/dev/null | head -n1 || true)
    [ -n "$PANEL" ] && break
    sleep 0.1
  done
  [ -n "$PANEL" ] || fail "trayer did not start: $(cat "$WORK/trayer.log")"
}

# find_icon: the board's small window that the panel holds; ICON.
find_icon() {
  ICON=""
  local id
  for _ in $(seq 100); do
    for id in $(xdotool search --classname '^morvex-counter$' 2>/dev/null); do
      if [ "$id" != "$WIN" ] && xwininfo -id "$id" 2>/dev/null | grep -q "Width: 22" &&
        xwininfo -tree -id "$PANEL" | grep -qi "$(printf '0x%x' "$id")"; then
        ICON=$id
      fi
    done
    [ -n "$ICON" ] && return 0
    sleep 0.1
  done
  fail "no icon in the notification area"
}

start_trayer
start_board_past_port_message
find_icon

# The board is over the panel, as the shown board covers the screen; the
# operator reaches the icon once the panel is in front.
raise_panel() {
  xdotool windowraise "$PANEL"
  sleep 0.3
}
icon_picture() { import -window "$ICON" -depth 8 txt:- 2>/dev/null | md5sum | cut -d' ' -f1; }
# menu_window: a shown window of the board other than the board and icon.
menu_window() {
  xdotool search --onlyvisible --classname '^morvex-counter$' 2>/dev/null | grep -v -e "^$WIN\$" -e "^$ICON\$" | head -n1 || true
}
menu_open() { [ -n "$(menu_window)" ]; }
menu_closed() { ! menu_open; }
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
# tray_menu KEYS...: the icon's menu, opened with the right button.
tray_menu() {
  icon_click 3
  wait_for 5 menu_open || fail "the icon's menu did not open"
  xdotool key "$@"
}

raise_panel
REST=$(icon_picture)

# The menu opens when the right button comes up, not when it goes down.
xdotool mousemove --window "$ICON" 11 11 mousedown 3
sleep 1
menu_open && fail "the menu opened on the press"
xdotool mouseup 3
wait_for 5 menu_open || fail "the menu did not open on the release"
xdotool key Escape
wait_for 5 menu_closed || fail "the menu did not close on Escape"

# "Skrýt aplikaci": the board leaves the screen, the icon animates.
raise_panel
tray_menu Up Return
wait_for 10 board_hidden || fail "'Skrýt aplikaci' left the board on the screen"
declare -A seen=()
for _ in $(seq 100); do
  seen[$(icon_picture)]=1
  [ "${#seen[@]}" -ge 3 ] && break
  sleep 0.05
done
[ "${#seen[@]}" -ge 3 ] || fail "the icon does not animate while the board is hidden (${#seen[@]} pictures)"

# A single click does nothing.
icon_click 1
sleep 1
board_hidden || fail "a single click brought the board back"
menu_open && fail "a single click opened the menu"

# A double-click with any button brings the board back over the whole
# screen and in front; the icon rests again.
first=1
for button in 1 3 2; do
  if [ "$first" = 0 ]; then
    tray_menu Up Return
    wait_for 10 board_hidden || fail "'Skrýt aplikaci' left the board on the screen"
  fi
  first=0
  icon_click --repeat 2 --delay 80 "$button"
  wait_for 10 viewable "$WIN" || fail "a double-click with button $button did not bring the board back"
  covers_screen "$WIN" || fail "restored board does not cover the screen: $(xdotool getwindowgeometry "$WIN")"
  above "$WIN" "$PANEL" || fail "restored board is not in front"
  sleep 1
  menu_open && fail "a double-click with button $button opened the menu"
  raise_panel
  wait_for 5 icon_rests || fail "the icon does not rest on its picture after a double-click with button $button"
done

# "Obnovit aplikaci" on the shown board keeps it shown and in front.
raise_panel
above "$PANEL" "$WIN" || fail "the panel is not in front of the board"
tray_menu Up Up Return
wait_for 5 above "$WIN" "$PANEL" || fail "'Obnovit aplikaci' did not bring the board to the front"
viewable "$WIN" || fail "'Obnovit aplikaci' hid the board"
covers_screen "$WIN" || fail "'Obnovit aplikaci' moved the board: $(xdotool getwindowgeometry "$WIN")"

# The panel ends while the board is hidden: the board comes back. When the
# panel is started again, the icon is back in it.
raise_panel
tray_menu Up Return
wait_for 10 board_hidden || fail "'Skrýt aplikaci' left the board on the screen"
kill "$TRAYER_PID"
wait "$TRAYER_PID" 2>/dev/null || true
wait_for 10 viewable "$WIN" || fail "the board stayed hidden when the notification area went away"
covers_screen "$WIN" || fail "board back from a lost notification area does not cover the screen"
start_trayer
find_icon

# "Ukončit aplikaci" ends the hidden board.
raise_panel
tray_menu Up Return
wait_for 10 board_hidden || fail "'Skrýt aplikaci' left the board on the screen"
tray_menu Down Return
wait_exit "$BOARD_PID" 10
[ "$EXIT_RC" = 0 ] || fail "exit code $EXIT_RC"
echo "PASS"

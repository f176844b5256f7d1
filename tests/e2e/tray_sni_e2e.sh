#!/usr/bin/env bash
# The real board under Xvfb with a notification area that speaks
# StatusNotifierItem over D-Bus: a session bus of its own, Debian's
# status-notifier-watcher, and gtk-sni-tray-standalone as a bar along the
# top of the screen with the board's icon at its left end. Such a host
# reports a click and never a double-click: a click on the icon of the
# hidden board brings the board back over the whole screen, a double-click
# does too (its later clicks find the board shown and leave it so). The
# bar draws the icon's menu itself, and its items hide, restore and end
# the board.
#   tray_sni_e2e.sh BOARD
here=$(dirname "$0")
source "$here/lib.sh"

start_xvfb 1280x800
# A session bus of our own: the board must find this host, not the
# desktop's.
eval "$(dbus-launch --sh-syntax)"
PIDS+=("$DBUS_SESSION_BUS_PID")
install_board "$1"
printf '[Program]\r\nPort=\r\n' >"$INI"

BAR_COLOUR=64,64,64

# watcher_property NAME: a property of the StatusNotifierWatcher, printed.
watcher_property() {
  dbus-send --session --print-reply=literal --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
    org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher "string:$1" 2>/dev/null
}
watcher_up() { watcher_property ProtocolVersion >/dev/null; }
host_registered() { watcher_property IsStatusNotifierHostRegistered | grep -q true; }
# The board's is the only item on this bus.
items() { watcher_property RegisteredStatusNotifierItems | grep -o '[^][[:space:]]*[.:/][^][[:space:]]*' || true; }
item_registered() { [ -n "$(items)" ]; }

status-notifier-watcher >"$WORK/watcher.log" 2>&1 &
PIDS+=($!)
wait_until 30 watcher_up || fail "status-notifier-watcher did not start: $(cat "$WORK/watcher.log")"

# The host's activations of the board's item, as the bus carries them.
dbus-monitor --session "type='method_call',interface='org.kde.StatusNotifierItem'" >"$WORK/activations.log" 2>&1 &
PIDS+=($!)
activations() { grep -c "member=Activate" "$WORK/activations.log" || true; }
activations_reach() { [ "$(activations)" -ge "$1" ]; }

gtk-sni-tray-standalone --top --beginning --size 30 --color "rgb($BAR_COLOUR)" >"$WORK/bar.log" 2>&1 &
PIDS+=($!)
wait_until 30 host_registered || fail "gtk-sni-tray-standalone registered no host: $(cat "$WORK/bar.log")"

# bar_windows: the shown windows of the bar program, one "id x y w h" a line.
bar_windows() {
  local id
  for id in $(xdotool search --onlyvisible --name '^gtk-sni-tray-standalone$' 2>/dev/null); do
    xwininfo -id "$id" 2>/dev/null | awk -v id="$id" '
      /Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
      /Width:/ {w = $NF} /Height:/ {h = $NF} END {print id, x, y, w, h}'
  done
}
find_bar() { BAR=$(bar_windows | awk '$2 == 0 && $3 == 0 && $4 == 1280 && $5 == 30 {print $1; exit}') && [ -n "$BAR" ]; }
wait_until 30 find_bar || fail "no bar along the top of the screen"
# The host draws the icon's menu below the bar; an empty one is a sliver.
bar_menu_open() { bar_windows | awk '$3 >= 30 && $3 < 100 && $5 > 30 {found = 1} END {exit !found}'; }
bar_menu_closed() { ! bar_menu_open; }

# The board without a port: its message is closed, its window id in WIN.
start_board
msg=$(wait_window "Chyba")
press_in_window "$msg" Return
WIN=$(wait_window "Morvex Counter")

board_hidden() { ! viewable "$WIN"; }
covers_screen() {
  local g
  g=$(xdotool getwindowgeometry "$1")
  echo "$g" | grep -q "Position: 0,0" && echo "$g" | grep -q "Geometry: 1280x800"
}
# The icon's square at the left end of the bar holds more than the bar's
# colour once the board's picture is drawn there. The bar may draw one item
# twice when its tray widget starts while the item arrives (its own race, seen
# under load), so the board's one icon is proved by the watcher, not the bar.
icon_shown() { [ "$(count_colour 0 0 30 30 "$BAR_COLOUR")" -lt 600 ]; }
icon_click() { xdotool mousemove 15 15 click "$@"; }
# menu_open: a shown window of the board besides the board.
menu_open() {
  [ -n "$(xdotool search --onlyvisible --classname '^morvex-counter$' 2>/dev/null | grep -v "^$WIN\$" || true)" ]
}
# hide_board: "Minimalizovat" in the board's own menu.
hide_board() {
  xdotool mousemove 1200 700 click 3
  wait_until 30 menu_open || fail "the board's menu did not open"
  xdotool key Up Up Return
  wait_until 30 board_hidden || fail "'Minimalizovat' left the board on the screen"
}

wait_until 30 item_registered || fail "the board registered no item with the watcher: $(cat "$WORK/board.log")"
# The shown board covers the bar, as it covers the screen.
xdotool windowraise "$BAR"
wait_until 30 icon_shown || fail "the board's icon is not at the left end of the bar; the watcher holds: $(items)"
[ "$(items | wc -l)" = 1 ] || fail "the board registered more than one item: $(items)"

# A click on the icon of the hidden board brings the board back.
hide_board
icon_click 1
wait_until 30 activations_reach 1 || fail "the bar did not pass the click on"
wait_until 30 viewable "$WIN" || fail "a click on the icon did not bring the board back"
wait_until 30 covers_screen "$WIN" || fail "restored board does not cover the screen: $(xdotool getwindowgeometry "$WIN")"

# A double-click as well; whatever follows its first click leaves the
# board shown and opens no menu (for the settle time once it is back).
hide_board
before=$(activations)
xdotool mousemove 15 15
double_click 1
wait_until 30 activations_reach $((before + 1)) || fail "the bar did not pass the double-click on"
wait_until 30 viewable "$WIN" || fail "a double-click on the icon did not bring the board back"
holds_for "$SETTLE" viewable "$WIN" || fail "the rest of a double-click hid the board again"
menu_open && fail "a double-click opened a menu"
wait_until 30 covers_screen "$WIN" || fail "restored board does not cover the screen: $(xdotool getwindowgeometry "$WIN")"

# The icon's menu, which the bar draws: "Skrýt aplikaci" hides the board,
# "Obnovit aplikaci" brings it back, "Ukončit aplikaci" ends it.
# icon_menu KEYS...: the icon's menu, opened with the right button.
icon_menu() {
  xdotool windowraise "$BAR"
  icon_click 3
  wait_until 30 bar_menu_open || fail "the icon's menu did not open"
  xdotool key "$@"
  wait_until 30 bar_menu_closed || fail "the icon's menu did not close"
}
icon_menu Up Return
wait_until 30 board_hidden || fail "'Skrýt aplikaci' left the board on the screen"
icon_menu Up Up Return
wait_until 30 viewable "$WIN" || fail "'Obnovit aplikaci' did not bring the board back"
wait_until 30 covers_screen "$WIN" || fail "restored board does not cover the screen: $(xdotool getwindowgeometry "$WIN")"
icon_menu Up Return
wait_until 30 board_hidden || fail "'Skrýt aplikaci' left the board on the screen"
icon_menu Down Return
wait_exit "$BOARD_PID" 10
[ "$EXIT_RC" = 0 ] || fail "exit code $EXIT_RC"
echo "PASS"

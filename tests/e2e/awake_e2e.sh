#!/usr/bin/env bash
# The real board under Xvfb keeps the screen awake while it is shown. The X
# server's screen saver is set to five seconds: it never comes on while the
# board is on the screen, and does once the board has left it (hidden to
# trayer's tray, or minimised and taken off by a window manager, twm) or
# been killed, which leaves no suspension behind. Minimised on a server
# without a window manager, the board stays on the screen, and held. A
# stand-in for the desktop's screen saver on a session bus of the test's
# own is asked to Inhibit whenever the board comes on the screen and to
# UnInhibit that cookie when it leaves it and at its end. With
# Program/Obrazovka=0 the screen saver comes on over the shown board and
# the stand-in hears nothing.
#   awake_e2e.sh BOARD SIM STANDIN SAVER_STATE
here=$(dirname "$0")
source "$here/lib.sh"
BOARD_EXE=$1 SIM=$2 STANDIN=$3 SAVER_STATE=$4

TIMEOUT=5 # the screen saver's, in seconds
# Long enough for the screen saver to have come on twice over.
HOLD=$((TIMEOUT * 3))

# The server keeps the screen saver's settings between clients.
start_xvfb 1280x800 -noreset
xset s "$TIMEOUT" 0
# No StatusNotifierItem host on this bus: the icon goes into trayer's
# XEmbed area.
eval "$(dbus-launch --sh-syntax)"
PIDS+=("$DBUS_SESSION_BUS_PID")
# Appended to, so that emptying the file between runs leaves no gap.
"$STANDIN" >>"$WORK/saver.calls" 2>"$WORK/saver.err" &
PIDS+=($!)
wait_until 30 grep -aqx ready "$WORK/saver.calls" ||
  fail "the stand-in screen saver did not start: $(cat "$WORK/saver.err")"

install_board "$BOARD_EXE"
mkfifo "$WORK/sim.in"
exec 6<>"$WORK/sim.in"
serve_device "$SIM" --rate 0 <&6
settings() { printf '[Program]\r\nPort=%s\r\n%s' "$WORK/device" "${1:-}" >"$INI"; }

# saver STATE: the X screen saver is in that state (on, off, disabled).
saver() { [ "$("$SAVER_STATE" | cut -d' ' -f1)" = "$1" ]; }
saver_not_on() { ! saver on; }

# calls: what the stand-in took, each sender left out; cookie N: the
# cookie of the Nth Inhibit.
calls() { grep -av '^ready$' "$WORK/saver.calls" | cut -d' ' -f1,3 || true; }
calls_are() { [ "$(calls | paste -sd' ')" = "$1" ]; }
cookie() { calls | grep '^Inhibit ' | sed -n "${1}p" | cut -d' ' -f2; }
inhibits() { [ "$(calls | grep -c '^Inhibit ')" -ge "$1" ]; }
# wait_inhibit N: the Nth Inhibit has come.
wait_inhibit() { wait_until "$WINDOW_WAIT" inhibits "$1" || fail "no Inhibit number $1: '$(calls | paste -sd' ')'"; }
wait_calls() { wait_until "$WINDOW_WAIT" calls_are "$1" || fail "the screen saver was told '$(calls | paste -sd' ')', not '$1'"; }

board_menu() { menu_command 1200 700 "$@"; }
board_hidden() { ! viewable "$WIN"; }

# ---- No notification area: "Minimalizovat" minimises the board. On an X
# server without a window manager it stays on the screen, and held.
settings
start_board
WIN=$(wait_window "Morvex Counter")
wait_inhibit 1
board_menu Up Up Return # "Minimalizovat"
holds_for "$HOLD" viewable "$WIN" || fail "the board left the screen without a window manager"
holds_for "$HOLD" saver_not_on || fail "the screen saver came on over the board minimised in vain"
calls_are "Inhibit $(cookie 1)" || fail "the screen saver was told '$(calls | paste -sd' ')'"
board_menu Up Return # "Ukončit"
wait_exit "$BOARD_PID"
wait_calls "Inhibit $(cookie 1) UnInhibit $(cookie 1)"

# With a window manager (twm) the minimised board leaves the screen: let
# go of. Mapped again (from the taskbar, as it were), it is held again.
: >"$WORK/saver.calls"
printf 'RandomPlacement\nNoTitle\nTitleFont "fixed"\nMenuFont "fixed"\nIconFont "fixed"\nResizeFont "fixed"\nIconManagerFont "fixed"\n' >"$WORK/twmrc"
twm -f "$WORK/twmrc" >"$WORK/twm.log" 2>&1 &
TWM_PID=$!
PIDS+=("$TWM_PID")
start_board
WIN=$(wait_window "Morvex Counter")
wait_inhibit 1
board_menu Up Up Return # "Minimalizovat"
wait_until "$WINDOW_WAIT" board_hidden || fail "the window manager did not take the minimised board off the screen"
wait_calls "Inhibit $(cookie 1) UnInhibit $(cookie 1)"
wait_until $((HOLD * 2)) saver on || fail "the screen saver did not come on with the board minimised: $("$SAVER_STATE")"
xdotool windowmap "$WIN"
wait_until "$WINDOW_WAIT" viewable "$WIN" || fail "the board did not come back"
wait_inhibit 2
wait_calls "Inhibit $(cookie 1) UnInhibit $(cookie 1) Inhibit $(cookie 2)"
board_menu Up Return # "Ukončit"
wait_exit "$BOARD_PID"
wait_calls "Inhibit $(cookie 1) UnInhibit $(cookie 1) Inhibit $(cookie 2) UnInhibit $(cookie 2)"
kill "$TWM_PID"
wait "$TWM_PID" 2>/dev/null || true

# ---- trayer as the notification area: shown, hidden to the tray, shown
# again, ended.
trayer --edge bottom --align right --widthtype request --height 24 --SetDockType true \
  --transparent false --tint 0x404040 >"$WORK/trayer.log" 2>&1 &
PIDS+=($!)
panel_window() { xdotool search --onlyvisible --classname '^panel$' 2>/dev/null | head -n1 | grep .; }
PANEL=$(wait_until "$WINDOW_WAIT" panel_window) || fail "trayer did not start: $(cat "$WORK/trayer.log")"

: >"$WORK/saver.calls"
start_board
WIN=$(wait_window "Morvex Counter")
wait_inhibit 1
wait_calls "Inhibit $(cookie 1)"
# Nothing of Wayland is loaded on an X server.
wayland=$( (grep -o '[^/]*\(wayland\|idle-inhibit\)[^/]*$' "/proc/$BOARD_PID/maps" || true) | sort -u | paste -sd' ')
[ -z "$wayland" ] || fail "loaded on X11: $wayland"
holds_for "$HOLD" saver_not_on || fail "the screen saver came on over the shown board"

board_menu Up Up Return # "Minimalizovat"
wait_until "$WINDOW_WAIT" board_hidden || fail "'Minimalizovat' left the board on the screen"
wait_calls "Inhibit $(cookie 1) UnInhibit $(cookie 1)"
wait_until $((HOLD * 2)) saver on || fail "the screen saver did not come on with the board in the tray: $("$SAVER_STATE")"

ICON=$(wait_until "$WINDOW_WAIT" icon_window) || fail "no icon in the notification area"
xdotool mousemove --window "$ICON" 11 11
double_click 1
wait_until "$WINDOW_WAIT" viewable "$WIN" || fail "a double-click on the icon did not bring the board back"
wait_inhibit 2
wait_calls "Inhibit $(cookie 1) UnInhibit $(cookie 1) Inhibit $(cookie 2)"
[ "$(cookie 2)" != "$(cookie 1)" ] || fail "the stand-in gave one cookie twice"
holds_for "$HOLD" saver_not_on || fail "the screen saver came on over the board shown again"

board_menu Up Return # "Ukončit"
wait_exit "$BOARD_PID"
wait_calls "Inhibit $(cookie 1) UnInhibit $(cookie 1) Inhibit $(cookie 2) UnInhibit $(cookie 2)"

# ---- Killed: the X server lifts the suspension with the connection.
: >"$WORK/saver.calls"
start_board
WIN=$(wait_window "Morvex Counter")
wait_inhibit 1
holds_for "$TIMEOUT" saver_not_on || fail "the screen saver came on over the shown board"
kill -KILL "$BOARD_PID"
wait_exit "$BOARD_PID"
wait_until $((HOLD * 2)) saver on || fail "the screen saver did not come on after the board was killed: $("$SAVER_STATE")"

# ---- Obrazovka=0: the screen saver comes on over the shown board; the
# desktop's screen saver hears nothing.
: >"$WORK/saver.calls"
settings $'Obrazovka=0\r\n'
start_board
WIN=$(wait_window "Morvex Counter")
xdotool mousemove 640 400 # the screen saver's time starts now
wait_until $((HOLD * 2)) saver on || fail "the screen saver did not come on with Obrazovka=0: $("$SAVER_STATE")"
viewable "$WIN" || fail "the board left the screen"
board_menu Up Return # "Ukončit"
wait_exit "$BOARD_PID"
calls_are "" || fail "with Obrazovka=0 the screen saver was told '$(calls | paste -sd' ')'"
grep -q '^screen:\|Obrazovka' "$WORK/board.log" && fail "the board said: $(cat "$WORK/board.log")"
echo "PASS"

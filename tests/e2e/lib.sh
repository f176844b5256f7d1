# Shared helpers of the end-to-end tests: a private X server, the board
# installed into a folder of its own, and checks on what the screen shows.
# Source it; it sets WORK, DISPLAY and cleans up on exit. What the other
# scripts share too (starting the simulated device) comes from scripts/lib.sh.
#
# Every step waits for the condition it checks, polling until a deadline;
# the deadlines are generous because a busy machine (a full disk queue, two
# cores shared with a build) stretches a start, a repaint or a layout save
# to many times its quiet length. A check that something does NOT happen
# first waits for what should have ended it, then watches for SETTLE.

set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

WINDOW_WAIT=30 # a window, a pixel, a process end
FILE_WAIT=60   # a key in the settings file: a layout save flushes every key
SETTLE=2       # how long a thing that must not happen is given to happen

WORK=$(mktemp -d "/tmp/morvex-$(basename "$0" .sh)-XXXXXX")
PIDS=()

cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

# fail MESSAGE: ends the test; what the screen showed is kept beside the
# other temporary files.
fail() {
  local shot="${TMPDIR:-/tmp}/$(basename "$0" .sh)-failure.png" seen=""
  if [ -n "${OWN_DISPLAY:-}" ] && timeout 20 import -window root "$shot" 2>/dev/null; then
    seen=" (the screen: $shot)"
  fi
  echo "FAIL: $*$seen" >&2
  # What the board said of itself is gone with the folder otherwise.
  if [ -s "$WORK/board.log" ]; then
    echo "--- the board's output:" >&2
    tail -n 20 "$WORK/board.log" >&2
  fi
  exit 1
}

now_ms() {
  local us=${EPOCHREALTIME//[!0-9]/}
  echo $((10#$us / 1000))
}

# wait_until SECONDS COMMAND...: polls the command until it succeeds (its
# output is then passed on); status 1 if it still fails once the deadline
# has passed. Slow tries count against the deadline, not a number of tries.
wait_until() {
  local end=$(($(now_ms) + $1 * 1000))
  shift
  while ! "$@"; do
    [ "$(now_ms)" -lt "$end" ] || return 1
    sleep 0.1
  done
}

# holds_for SECONDS COMMAND...: the command keeps succeeding that long;
# status 1 as soon as it does not.
holds_for() {
  local end=$(($(now_ms) + $1 * 1000))
  shift
  while [ "$(now_ms)" -lt "$end" ]; do
    "$@" || return 1
    sleep 0.1
  done
  "$@"
}

# start_xvfb WIDTHxHEIGHT [XVFB_OPTION...]: a display of our own, no window
# manager; its first screen that large.
start_xvfb() {
  local size=${1:-1920x1080}
  [ $# -eq 0 ] || shift
  exec 5>"$WORK/display"
  # -noreset: an X server resets when its last client leaves (the probe
  # below, a board ended before the next starts), and a client that comes
  # while it resets, slow on a busy machine, is refused.
  Xvfb -displayfd 5 -screen 0 "${size}x24" -nolisten tcp -noreset "$@" >"$WORK/xvfb.log" 2>&1 &
  PIDS+=($!)
  wait_until "$WINDOW_WAIT" test -s "$WORK/display" || fail "Xvfb did not start: $(cat "$WORK/xvfb.log")"
  export DISPLAY=":$(head -n1 "$WORK/display")"
  # Named is not yet taking clients: under load a board started at once
  # was seen to find no display there.
  wait_until "$WINDOW_WAIT" xdpyinfo_quietly || fail "Xvfb on $DISPLAY takes no client: $(cat "$WORK/xvfb.log")"
  OWN_DISPLAY=1
  export XDG_RUNTIME_DIR="$WORK/runtime"
  mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
  unset QT_QPA_PLATFORM
}

# box_of SHOT R,G,B: "left top right bottom" (right and bottom exclusive)
# of the areas of that colour in the screenshot, at least 7 pixels each way
# (the edge of a glyph drawn on black can take a field's dark colour);
# nothing if there are none.
box_of() {
  local g
  g=$(convert "$1" -fill black +opaque "rgb($2)" -morphology Open Square:3 -format '%@' info: 2>/dev/null) ||
    return 0
  [[ "$g" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 0
  [ "${BASH_REMATCH[1]}" -gt 1 ] || return 0
  echo "${BASH_REMATCH[3]} ${BASH_REMATCH[4]} $((BASH_REMATCH[3] + BASH_REMATCH[1])) $((BASH_REMATCH[4] + BASH_REMATCH[2]))"
}

xdpyinfo_quietly() { xdpyinfo >/dev/null 2>&1; }

# double_click BUTTON: two clicks where the pointer is. Their gap is what
# tells a double-click from two clicks, so they go out at real-time
# priority where that may be had: a busy machine must not stretch it.
double_click() {
  local click=(xdotool click --repeat 2 --delay 60 "$1")
  chrt -f 10 "${click[@]}" 2>/dev/null || "${click[@]}"
}

# start_broker: a Mosquitto broker of the test's own on 127.0.0.1, anonymous,
# on a free port ($PORT), logging to $WORK/broker.log; returns once it
# accepts connections.
start_broker() {
  PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cat >"$WORK/mosquitto.conf" <<CONF
user root
log_dest file $WORK/broker.log
listener $PORT 127.0.0.1
allow_anonymous true
CONF
  /usr/sbin/mosquitto -c "$WORK/mosquitto.conf" >/dev/null 2>&1 &
  PIDS+=($!)
  broker_accepts() { (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; }
  wait_until "$WINDOW_WAIT" broker_accepts || fail "the broker does not start: $(tail -n5 "$WORK/broker.log")"
}

# serve_device SIM [SIM_OPTION...]: the simulated counting device, program
# SIM, on $WORK/device, reading commands from this function's standard
# input; what it says is in $WORK/sim.out.
serve_device() {
  local sim=$1
  shift
  start_sim "$sim" "$WORK/device" "$WORK/sim.out" "$@" 2>"$WORK/sim.why" || fail "$(cat "$WORK/sim.why")"
  PIDS+=("$SIM_PID")
}

# install_board EXE: the board in $WORK/board/, its settings file beside it.
install_board() {
  mkdir -p "$WORK/board"
  install -m 0755 "$1" "$WORK/board/morvex-counter"
  BOARD="$WORK/board/morvex-counter"
  INI="$WORK/board/morvex-counter.ini"
}

# start_board: runs the installed board in the background; BOARD_PID.
start_board() {
  "$BOARD" >"$WORK/board.log" 2>&1 &
  BOARD_PID=$!
  PIDS+=("$BOARD_PID")
}

# wait_exit PID [SECONDS]: waits for the process to end; its status in EXIT_RC.
wait_exit() {
  local pid=$1 secs=${2:-$WINDOW_WAIT}
  wait_until "$secs" ended "$pid" || fail "process $pid still running after ${secs}s"
  EXIT_RC=0
  wait "$pid" || EXIT_RC=$?
}
ended() { ! kill -0 "$1" 2>/dev/null; }

# ---- Windows

# window_named NAME: the id of the first visible window with that exact name.
window_named() {
  local id
  id=$(xdotool search --onlyvisible --name "^${1}\$" 2>/dev/null | head -n1 || true)
  [ -n "$id" ] && echo "$id"
}

# wait_window NAME [SECONDS]: the id of the first visible window with that
# exact name, once there is one.
wait_window() {
  local secs=${2:-$WINDOW_WAIT}
  wait_until "$secs" window_named "$1" || fail "no window named '$1' within ${secs}s"
}

# viewable WINDOW: the window is mapped and all its ancestors are.
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsViewable"; }
unviewable() { ! viewable "$1"; }

# wait_gone WINDOW [SECONDS]: the window is off the screen (unmapped or
# destroyed).
wait_gone() {
  local secs=${2:-$WINDOW_WAIT}
  wait_until "$secs" unviewable "$1" || fail "window $1 still shown after ${secs}s"
}

# focused WINDOW: gives the window the keyboard focus (there is no window
# manager to do it) and says whether it has it.
focused() {
  xdotool windowfocus "$1" 2>/dev/null || true
  [ "$(xdotool getwindowfocus 2>/dev/null || true)" = "$1" ]
}

# wait_focus WINDOW: the window holds the keyboard focus.
wait_focus() {
  wait_until "$WINDOW_WAIT" focused "$1" || fail "window $1 did not take the focus"
}

# press_in_window WINDOW KEY...: keys typed into that window.
press_in_window() {
  local w=$1
  shift
  wait_focus "$w"
  xdotool key "$@"
}

# icon_window: the board's tray icon (22 wide), a window of the board's
# other than $WIN inside the notification area's window $PANEL.
icon_window() {
  local id
  for id in $(xdotool search --classname '^morvex-counter$' 2>/dev/null || true); do
    if [ "$id" != "$WIN" ] && xwininfo -id "$id" 2>/dev/null | grep -q "Width: 22" &&
      xwininfo -tree -id "$PANEL" | grep -qi "$(printf '0x%x' "$id")"; then
      echo "$id"
      return 0
    fi
  done
  return 1
}

# menu_window: the board's open popup menu: a window of the board's that
# bypasses the window manager (the board does not) and stands on the root
# (an icon in a notification area sits in the panel's).
menu_window() {
  local id
  for id in $(xdotool search --onlyvisible --classname '^morvex-counter$' 2>/dev/null || true); do
    if xwininfo -id "$id" 2>/dev/null | grep -q "Override Redirect State: yes" &&
      xwininfo -children -id "$id" 2>/dev/null | grep -q "Parent window id: .*(the root window)"; then
      echo "$id"
      return 0
    fi
  done
  return 1
}
no_menu() { ! menu_window >/dev/null; }

# wait_menu: the id of the popup menu, once one is open.
wait_menu() {
  wait_until "$WINDOW_WAIT" menu_window || fail "no menu opened"
}

# menu_command X Y KEY...: the board's menu, opened with a right click at
# X,Y and worked with the keys; returns once the menu has closed, which it
# does as it runs the command.
menu_command() {
  local x=$1 y=$2 menu
  shift 2
  xdotool mousemove "$x" "$y" click 3
  menu=$(wait_menu)
  xdotool key "$@"
  wait_gone "$menu"
}

# ---- The screen

# pixel X Y: the colour of one screen pixel as "r,g,b".
pixel() {
  import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
    sed -n '2p' | sed -E 's/^[^(]*\(([0-9]+),([0-9]+),([0-9]+).*/\1,\2,\3/'
}
pixel_is() { [ "$(pixel "$1" "$2")" = "$3" ]; }

# wait_pixel X Y R,G,B MESSAGE: the pixel turns that colour; if it does not,
# the message and the colour it has.
wait_pixel() {
  wait_until "$WINDOW_WAIT" pixel_is "$1" "$2" "$3" || fail "$4: $(pixel "$1" "$2") at $1,$2"
}

# count_colour X Y W H R,G,B: how many pixels of the area have that colour.
count_colour() {
  import -window root -crop "$3x$4+$1+$2" -depth 8 txt:- 2>/dev/null |
    grep -c "($5)" || true
}
colour_over() { [ "$(count_colour "$1" "$2" "$3" "$4" "$5")" -gt "$6" ]; }

# wait_colour X Y W H R,G,B N MESSAGE: more than N pixels of the area turn
# that colour.
wait_colour() {
  wait_until "$WINDOW_WAIT" colour_over "$@" ||
    fail "$7: $(count_colour "$1" "$2" "$3" "$4" "$5") pixels of $5"
}

# ---- The settings file

# ini_value SECTION KEY: the value in the board's settings file, read with
# the settings tool the script was given in INI_TOOL.
ini_value() {
  "${INI_TOOL:?INI_TOOL names no settings tool}" "$INI" get "$1" "$2" 2>/dev/null || true
}
ini_is() { [ "$(ini_value "$1" "$2")" = "$3" ]; }

# wait_ini SECTION KEY VALUE: the settings file holds that value.
wait_ini() {
  wait_until "$FILE_WAIT" ini_is "$1" "$2" "$3" ||
    fail "[$1] $2 is '$(ini_value "$1" "$2")', not '$3', after ${FILE_WAIT}s"
}

# shows_expected X Y W H: the screen's area matches expected.png but for
# a two-hundredth of its pixels; the count that differs in DIFF.
shows_expected() {
  local x=$1 y=$2 w=$3 h=$4
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$WORK/actual.png"
  DIFF=$(compare -metric AE -fuzz 20% "$WORK/actual.png" "$WORK/expected.png" null: 2>&1 || true)
  DIFF=${DIFF%%.*}
  [[ "$DIFF" =~ ^[0-9]+$ ]] && [ "$DIFF" -lt $((w * h / 200)) ]
}

# expect_field NAME X Y W H TEXT [dimmed]: the field on the screen shows
# TEXT (at half strength with "dimmed"), as $RENDER (render_field) draws it.
expect_field() {
  local name=$1 x=$2 y=$3 w=$4 h=$5 text=$6
  "$RENDER" "$name" "$text" "$WORK/expected.png" ${7:+"$7"} 2>/dev/null
  DIFF=""
  wait_until "$WINDOW_WAIT" shows_expected "$x" "$y" "$w" "$h" && return 0
  cp "$WORK/actual.png" "/tmp/e2e-$name-actual.png"
  cp "$WORK/expected.png" "/tmp/e2e-$name-expected.png"
  fail "$name does not show '$text'${7:+ $7} ($DIFF pixels differ; pictures in /tmp/e2e-$name-*.png)"
}

# double_click_and_type X Y CAPTION TEXT: an entry through the input box.
double_click_and_type() {
  xdotool mousemove "$1" "$2"
  double_click 1
  local box
  box=$(wait_window "$3")
  press_in_window "$box" ctrl+a
  xdotool type --delay 30 "$4"
  xdotool key Return
  wait_gone "$box"
}

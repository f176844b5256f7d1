# Shared helpers of the end-to-end tests: a private X server, the board
# installed into a folder of its own, and checks on what the screen shows.
# Source it; it sets WORK, DISPLAY and cleans up on exit.

set -euo pipefail

WORK=$(mktemp -d /tmp/morvex-e2e-XXXXXX)
PIDS=()

cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# start_xvfb WIDTHxHEIGHT: a display of our own, no window manager.
start_xvfb() {
  local size=${1:-1920x1080}
  exec 5>"$WORK/display"
  Xvfb -displayfd 5 -screen 0 "${size}x24" -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
  PIDS+=($!)
  local i
  for i in $(seq 100); do
    [ -s "$WORK/display" ] && break
    sleep 0.1
  done
  [ -s "$WORK/display" ] || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$WORK/display")"
  export XDG_RUNTIME_DIR="$WORK/runtime"
  mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
  unset QT_QPA_PLATFORM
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

# wait_window NAME: the id of the first visible window with that exact name.
wait_window() {
  local name=$1 i id
  for i in $(seq 150); do
    id=$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null | head -n1 || true)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  fail "no window named '$name'"
}

# press_in_window WINDOW KEY...: keys typed into that window. There is no
# window manager to activate it, so the focus is set directly.
press_in_window() {
  local w=$1
  shift
  xdotool windowfocus "$w" 2>/dev/null || true
  sleep 0.2
  xdotool key "$@"
}

# pixel X Y: the colour of one screen pixel as "r,g,b".
pixel() {
  import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
    sed -n '2p' | sed -E 's/^[^(]*\(([0-9]+),([0-9]+),([0-9]+).*/\1,\2,\3/'
}

# count_colour X Y W H R,G,B: how many pixels of the area have that colour.
count_colour() {
  import -window root -crop "$3x$4+$1+$2" -depth 8 txt:- 2>/dev/null |
    grep -c "($5)" || true
}

# wait_exit PID SECONDS: waits for the process to end; its status in EXIT_RC.
wait_exit() {
  local pid=$1 secs=$2 i
  for i in $(seq $((secs * 10))); do
    if ! kill -0 "$pid" 2>/dev/null; then
      EXIT_RC=0
      wait "$pid" || EXIT_RC=$?
      return 0
    fi
    sleep 0.1
  done
  fail "process $pid still running after ${secs}s"
}

#!/usr/bin/env bash
# SIGTERM and SIGINT, as systemd, a logout or a shutdown end the board, with
# an input box open at the time: the box closes with nothing applied, and
# the board ends cleanly, as "Ukončit aplikaci" ends it: exit status 0, the
# record's "konec" line, and "false" on <Topic>/online at a Mosquitto broker
# this test starts on 127.0.0.1. One real board a row, on one simulated
# device. Then a board that crashes and is started again at once, as
# systemd restarts it: nothing it left keeps the new one from its port, its
# saved layout, its broker or its record.
#   service_stop_e2e.sh BOARD SIM INI_TOOL
here=$(dirname "$0")
source "$here/../e2e/lib.sh"
BOARD_EXE=$1 SIM=$2 INI_TOOL=$3
BROKER_WAIT=60

start_xvfb 1920x1080

start_broker
mosquitto_sub -h 127.0.0.1 -p "$PORT" -q 1 -F '%t %r %p' -t 'plant/#' >"$WORK/sub.log" 2>"$WORK/sub.err" &
PIDS+=($!)
seen() { grep -qF -- "$1" "$WORK/sub.log"; }
wait_seen() { wait_until "$BROKER_WAIT" seen "$1" || fail "mosquitto_sub did not see: $1 (it saw: $(tail -n3 "$WORK/sub.log"))"; }

mkfifo "$WORK/sim.in"
exec 6<>"$WORK/sim.in"
serve_device "$SIM" --count 4321 --rate 0 <&6
answers() { grep -c "^count" "$WORK/sim.out" || true; }
# device_count: the count the device holds now, as its control channel says.
device_count() {
  local before
  before=$(answers)
  echo get >&6
  more_answers() { [ "$(answers)" -gt "$before" ]; }
  wait_until "$WINDOW_WAIT" more_answers || fail "the device does not answer 'get'"
  grep "^count" "$WORK/sim.out" | tail -n1
}

# signal | the box's caption | where to double-click | what is typed | what must stay
rows=(
  "TERM|Nastavení plánu|700 270|999|Program Plan 120"
  "INT|Korekce stavu|700 500|0|device 4321"
  "TERM|Označení výrobku|700 70|Jiný výrobek|Program Vyrobek Hřídel 40"
)
row=0
for entry in "${rows[@]}"; do
  row=$((row + 1))
  IFS='|' read -r signal caption point typed stays <<<"$entry"
  dir="$WORK/row$row"
  mkdir -p "$dir/zaznam"
  install -m 0755 "$BOARD_EXE" "$dir/morvex-counter"
  INI="$dir/morvex-counter.ini"
  "$INI_TOOL" "$INI" set Program Port "$WORK/device"
  "$INI_TOOL" "$INI" set Program Plan 120
  "$INI_TOOL" "$INI" set Program Vyrobek "Hřídel 40"
  "$INI_TOOL" "$INI" set MQTT Host 127.0.0.1
  "$INI_TOOL" "$INI" set MQTT Port "$PORT"
  "$INI_TOOL" "$INI" set MQTT Topic "plant/row$row"
  "$INI_TOOL" "$INI" set MQTT ClientId "row$row"
  "$INI_TOOL" "$INI" set Zaznam Folder zaznam

  "$dir/morvex-counter" >"$WORK/board.log" 2>&1 &
  BOARD_PID=$!
  PIDS+=("$BOARD_PID")
  wait_window "Morvex Counter" >/dev/null
  wait_seen "plant/row$row/online 0 true"
  wait_seen "plant/row$row/state 0 {\"made\": 4321,"

  read -r x y <<<"$point"
  xdotool mousemove "$x" "$y"
  double_click 1
  box=$(wait_window "$caption")
  press_in_window "$box" ctrl+a
  xdotool type --delay 30 "$typed"

  kill -"$signal" "$BOARD_PID"
  wait_exit "$BOARD_PID"
  [ "$EXIT_RC" = 0 ] || fail "SIG$signal with '$caption' open: exit status $EXIT_RC"
  wait_seen "plant/row$row/online 0 false"

  last=$(cat "$dir"/zaznam/*.csv 2>/dev/null | tail -n1)
  [[ "$last" == *konec* ]] || fail "SIG$signal: the record's last line is not its end: $last"

  read -r where a b <<<"$stays"
  if [ "$where" = device ]; then
    [ "$(device_count)" = "count $a" ] || fail "SIG$signal: the correction in the box reached the device"
    ! grep -q "^plant/row$row/correction " "$WORK/sub.log" || fail "SIG$signal: a correction was published"
  else
    value=$("$INI_TOOL" "$INI" get "$where" "$a")
    [ "$value" = "$b" ] || fail "SIG$signal: [$where] $a is '$value' after '$typed' was typed into the box"
  fi
done

# ---- A crash, and a new board at once, as systemd would start it.
dir="$WORK/row1"
INI="$dir/morvex-counter.ini"
"$INI_TOOL" "$INI" set Form BackColor 255 # as "Ulož nastavení" saved it: red
# seen_times TEXT N: mosquitto_sub saw TEXT N times or more.
seen_times() { [ "$(grep -cF -- "$1" "$WORK/sub.log")" -ge "$2" ]; }
wait_seen_times() { wait_until "$BROKER_WAIT" seen_times "$1" "$2" || fail "mosquitto_sub did not see '$1' $2 times"; }
counting='plant/row1/state 0 {"made": 4321, "plan": 120,'

# A sanitizer would catch the signal and end the board with its own status.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0" "$dir/morvex-counter" >"$WORK/board.log" 2>&1 &
BOARD_PID=$!
PIDS+=("$BOARD_PID")
wait_seen_times "plant/row1/online 0 true" 2
wait_seen_times "$counting" 2
kill -SEGV "$BOARD_PID"
wait_exit "$BOARD_PID"
[ "$EXIT_RC" -gt 128 ] || fail "the crash ended the board with $EXIT_RC"

"$dir/morvex-counter" >"$WORK/board.log" 2>&1 &
BOARD_PID=$!
PIDS+=("$BOARD_PID")
shows_or_complains() { window_named "Morvex Counter" >/dev/null || window_named Chyba >/dev/null; }
wait_until "$WINDOW_WAIT" shows_or_complains || fail "the restarted board did not show"
! window_named Chyba >/dev/null || fail "the restarted board could not open the port: $(cat "$WORK/board.log")"
wait_pixel 1700 1000 255,0,0 "the restarted board lost its saved layout"
# The crashed board's last will, then the new board.
wait_seen_times "plant/row1/online 0 false" 2
wait_seen_times "plant/row1/online 0 true" 3
wait_seen_times "$counting" 3
starts=$(cat "$dir"/zaznam/*.csv | grep -c "spuštění" || true)
[ "$starts" = 3 ] || fail "the record has $starts starts, not 3: $(cat "$dir"/zaznam/*.csv)"
kill -TERM "$BOARD_PID"
wait_exit "$BOARD_PID"
[ "$EXIT_RC" = 0 ] || fail "SIGTERM ended the restarted board with $EXIT_RC"
echo "PASS"

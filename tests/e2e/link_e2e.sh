#!/usr/bin/env bash
# The real board under Xvfb against the simulated counting device: the
# device's count reaches the screen, a correction typed into the board ends
# in the device, and a plan typed into the board ends in the settings file.
# Fields are judged by their pixels against the field rendered with the
# expected text in the same face.
#   link_e2e.sh BOARD SIM INI_TOOL RENDER_FIELD [SCREENSHOT.png]
here=$(dirname "$0")
source "$here/lib.sh"
BOARD_EXE=$1 SIM=$2 INI_TOOL=$3 RENDER=$4 SCREENSHOT=${5:-}

start_xvfb 1920x1080
install_board "$BOARD_EXE"

# The simulator, driven through its control channel on a FIFO.
mkfifo "$WORK/sim.in"
"$SIM" --pty-link "$WORK/device" --count 4321 --rate 0 <"$WORK/sim.in" >"$WORK/sim.out" 2>"$WORK/sim.err" &
PIDS+=($!)
exec 6>"$WORK/sim.in"
for _ in $(seq 50); do grep -q '^ready' "$WORK/sim.out" && break; sleep 0.1; done
grep -q '^ready' "$WORK/sim.out" || fail "simulator not ready: $(cat "$WORK/sim.err")"

sim_get() {
  local before
  before=$(grep -c '^count' "$WORK/sim.out" || true)
  echo get >&6
  for _ in $(seq 50); do
    [ "$(grep -c '^count' "$WORK/sim.out" || true)" -gt "$before" ] && break
    sleep 0.1
  done
  grep '^count' "$WORK/sim.out" | tail -n1 | cut -d' ' -f2
}

# expect_field NAME X Y W H TEXT: the field on the screen shows TEXT.
expect_field() {
  local name=$1 x=$2 y=$3 w=$4 h=$5 text=$6 diff=""
  "$RENDER" "$name" "$text" "$WORK/expected.png" 2>/dev/null
  for _ in $(seq 60); do
    import -window root -crop "${w}x${h}+${x}+${y}" +repage "$WORK/actual.png"
    diff=$(compare -metric AE -fuzz 20% "$WORK/actual.png" "$WORK/expected.png" null: 2>&1 || true)
    diff=${diff%%.*}
    if [[ "$diff" =~ ^[0-9]+$ ]] && [ "$diff" -lt $((w * h / 200)) ]; then
      return 0
    fi
    sleep 0.2
  done
  cp "$WORK/actual.png" "/tmp/link_e2e-$name-actual.png"
  cp "$WORK/expected.png" "/tmp/link_e2e-$name-expected.png"
  fail "$name does not show '$text' ($diff pixels differ; pictures in /tmp/link_e2e-$name-*.png)"
}

# double_click_and_type X Y CAPTION TEXT: an entry through the input box.
double_click_and_type() {
  xdotool mousemove "$1" "$2" click --repeat 2 --delay 60 1
  local box
  box=$(wait_window "$3")
  press_in_window "$box" ctrl+a
  xdotool type --delay 30 "$4"
  xdotool key Return
}

"$INI_TOOL" "$INI" set Program Port "$WORK/device"
start_board
wait_window "Morvex Counter" >/dev/null

expect_field EditVyrobeno 448 408 520 180 "  4321"
expect_field EditZbyva 448 632 520 180 " -4321"

double_click_and_type 700 500 "Korekce stavu" "777"
expect_field EditVyrobeno 448 408 520 180 "   777"
[ "$(sim_get)" = 777 ] || fail "the device does not hold the correction"

double_click_and_type 700 280 "Nastavení plánu" "1500"
expect_field EditPlan 451 184 520 180 "  1500"
expect_field EditZbyva 448 632 520 180 "   723"
[ "$("$INI_TOOL" "$INI" get Program Plan)" = 1500 ] || fail "the settings file does not hold the plan"

if [ -n "$SCREENSHOT" ]; then
  xdotool mousemove 1900 1070
  import -window root "$SCREENSHOT"
fi

# A second copy on the same port is refused it, says so, and shows its
# board without counts.
mkdir -p "$WORK/second"
install -m 0755 "$BOARD_EXE" "$WORK/second/morvex-counter"
"$INI_TOOL" "$WORK/second/morvex-counter.ini" set Program Port "$WORK/device"
"$WORK/second/morvex-counter" >"$WORK/second.log" 2>&1 &
second=$!
PIDS+=("$second")
msg=$(wait_window "Chyba")
press_in_window "$msg" Return
for _ in $(seq 50); do
  [ "$(xdotool search --onlyvisible --name '^Morvex Counter$' 2>/dev/null | wc -l)" -ge 2 ] && break
  sleep 0.1
done
[ "$(xdotool search --onlyvisible --name '^Morvex Counter$' 2>/dev/null | wc -l)" -ge 2 ] || fail "the second board did not show"
kill "$second"
expect_field EditVyrobeno 448 408 520 180 "   777"

# The device counts on: the board follows.
echo "count 123456" >&6
expect_field EditVyrobeno 448 408 520 180 "123456"
echo "PASS"

#!/usr/bin/env bash
# Orders from the office: the real board under Xvfb with "Prikazy"=1, its
# simulated device and a Mosquitto broker of the test's own. One
# mosquitto_pub sets the plan and the product (judged by the board's pixels
# and its settings file) and resets the count through the device; the reply
# comes on <Topic>/set/result and the record says "MQTT". Started again
# without "Prikazy", the board ignores an order.
#   commands_e2e.sh BOARD SIM INI_TOOL RENDER_FIELD
here=$(dirname "$0")
source "$here/lib.sh"
BOARD_EXE=$1 SIM=$2 INI_TOOL=$3 RENDER=$4
BROKER_WAIT=60 # a connection, a subscription, a reply

start_xvfb 1920x1080
start_broker

mkfifo "$WORK/sim.in"
exec 6<>"$WORK/sim.in"
serve_device "$SIM" --count 4321 --rate 0 <&6

install_board "$BOARD_EXE"
mkdir -p "$WORK/board/zaznam"
"$INI_TOOL" "$INI" set Program Port "$WORK/device"
"$INI_TOOL" "$INI" set Program Plan 100
"$INI_TOOL" "$INI" set MQTT Host 127.0.0.1
"$INI_TOOL" "$INI" set MQTT Port "$PORT"
"$INI_TOOL" "$INI" set MQTT Topic plant/line1
"$INI_TOOL" "$INI" set MQTT Prikazy 1
"$INI_TOOL" "$INI" set Zaznam Folder zaznam

# The replies, a line each.
mosquitto_sub -h 127.0.0.1 -p "$PORT" -q 1 -t plant/line1/set/result >"$WORK/result.log" 2>"$WORK/sub.err" &
PIDS+=($!)
answered() { grep -qF -- "$1" "$WORK/result.log"; }

start_board
wait_window "Morvex Counter" >/dev/null
expect_field EditVyrobeno 448 408 520 180 "  4321"

# order ID JSON: sends the order until its reply comes. The board takes
# orders once its subscription stands, which nothing outside it shows; the
# order is the same each time, so a second one that lands changes nothing.
order() {
  local id=$1 json=$2 end=$(($(now_ms) + BROKER_WAIT * 1000))
  until answered "\"id\": \"$id\"" || answered "\"id\":\"$id\""; do
    [ "$(now_ms)" -lt "$end" ] || fail "no reply to $id on plant/line1/set/result: $(cat "$WORK/result.log")"
    mosquitto_pub -h 127.0.0.1 -p "$PORT" -q 1 -t plant/line1/set -m "$json" || fail "mosquitto_pub failed"
    wait_until 5 answered "$id" || true
  done
}

order mes-1 '{"id": "mes-1", "plan": 1500, "product": "Matice M8 – černá", "made": 0}'
grep -F '"mes-1"' "$WORK/result.log" | grep -q '"ok": *true' || fail "the order was refused: $(cat "$WORK/result.log")"

expect_field EditPlan 451 184 520 180 "  1500"
expect_field EditVyrobek 14 24 1411 105 "Matice M8 – černá"
wait_ini Program Plan 1500
wait_ini Program Vyrobek "Matice M8 – černá"
# The device took the correction; the board shows what it reads back.
expect_field EditVyrobeno 448 408 520 180 "     0"
expect_field EditZbyva 448 632 520 180 "  1500"
device_count_is() {
  echo get >&6
  wait_until 5 grep -q "^count $1\$" "$WORK/sim.out"
}
wait_until "$WINDOW_WAIT" device_count_is 0 || fail "the device does not count from 0: $(tail -n5 "$WORK/sim.out")"

# A clean end, then the record: one line for each value the order changed.
menu_command 1700 1000 Up Return
wait_exit "$BOARD_PID"
python3 - "$WORK/board/zaznam" <<'PY' || fail "the record does not hold the order"
import csv, glob, sys
rows = []
for path in sorted(glob.glob(sys.argv[1] + "/*.csv")):
    with open(path, encoding="utf-8-sig", newline="") as f:
        r = list(csv.reader(f, delimiter=";"))
    assert r[0][-1] == "Zdroj", r[0]
    rows += [dict(zip(r[0], x)) for x in r[1:]]
changes = [(x["Záznam"], x["Dříve"], x["Nyní"], x["Zdroj"]) for x in rows if x["Zdroj"]]
assert changes == [("plán", "100", "1500", "MQTT"), ("výrobek", "    Počítadlo kusů - Morvex", "Matice M8 – černá", "MQTT"),
                   ("korekce", "4321", "0", "MQTT")], changes
PY

# Without "Prikazy" the board subscribes to nothing: an order changes
# nothing, and nothing answers it.
"$INI_TOOL" "$INI" set MQTT Prikazy 0
# Its first run left "false" retained; "true" is this run connected.
mosquitto_sub -h 127.0.0.1 -p "$PORT" -q 1 -t plant/line1/online >"$WORK/online.log" 2>>"$WORK/sub.err" &
PIDS+=($!)
wait_until "$BROKER_WAIT" grep -q false "$WORK/online.log" || fail "the first run's end is not on the broker"
start_board
wait_window "Morvex Counter" >/dev/null
wait_until "$BROKER_WAIT" grep -q true "$WORK/online.log" || fail "the board did not connect: $(cat "$WORK/board.log")"
# A witness on the same topic: once it has the order, so would the board.
mosquitto_sub -h 127.0.0.1 -p "$PORT" -q 1 -t plant/line1/set >"$WORK/set.log" 2>>"$WORK/sub.err" &
PIDS+=($!)
witnessed() {
  mosquitto_pub -h 127.0.0.1 -p "$PORT" -q 1 -t plant/line1/set -m '{"id": "mes-2", "plan": 7}' &&
    wait_until 5 grep -q mes-2 "$WORK/set.log"
}
wait_until "$BROKER_WAIT" witnessed || fail "the order never reached the broker's subscribers"
unchanged() { ini_is Program Plan 1500 && ! answered mes-2 && shows_expected 451 184 520 180; }
"$RENDER" EditPlan "  1500" "$WORK/expected.png" 2>/dev/null
holds_for "$SETTLE" unchanged || fail "a board without Prikazy took an order: $(cat "$WORK/result.log")"
echo "PASS"

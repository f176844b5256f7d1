#!/usr/bin/env bash
# Two real boards under Xvfb, each served by its own simulated device and
# pointed with its own Topic and ClientId at one Mosquitto broker (password
# authentication) that this test starts on 127.0.0.1; mosquitto_sub sees
# both. A correction typed into a board, the last will of a killed board, a
# broker stopped and started again (the board counts on, nothing counted is
# lost), a clean end, and the day's record read with Python's csv module.
#   mqtt_e2e.sh BOARD SIM INI_TOOL RENDER_FIELD
here=$(dirname "$0")
source "$here/lib.sh"
BOARD_EXE=$1 SIM=$2 INI_TOOL=$3 RENDER=$4
BROKER_WAIT=60 # a reconnection waits up to a growing pause

start_xvfb 1920x1080

# ---- the broker
PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mosquitto_passwd -b -c "$WORK/passwd" board 'Tajné;heslo' >/dev/null 2>&1
# As root it would run as the user "mosquitto", who may not write here.
cat >"$WORK/mosquitto.conf" <<CONF
user root
persistence true
persistence_location $WORK/
log_dest file $WORK/broker.log
listener $PORT 127.0.0.1
allow_anonymous false
password_file $WORK/passwd
CONF
accepts() { (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; }
start_broker() {
  /usr/sbin/mosquitto -c "$WORK/mosquitto.conf" >/dev/null 2>&1 &
  BROKER_PID=$!
  PIDS+=("$BROKER_PID")
  wait_until "$WINDOW_WAIT" accepts || fail "the broker does not start: $(tail -n5 "$WORK/broker.log")"
}
start_broker

# A subscriber whose session the broker keeps across its restart: "topic
# retained payload" a line.
mosquitto_sub -h 127.0.0.1 -p "$PORT" -u board -P 'Tajné;heslo' -c -i watcher -q 1 \
  -F '%t %r %p' -t 'plant/#' >"$WORK/sub.log" 2>"$WORK/sub.err" &
PIDS+=($!)
seen() { grep -qF -- "$1" "$WORK/sub.log"; }
wait_seen() { wait_until "$BROKER_WAIT" seen "$1" || fail "mosquitto_sub did not see: $1 (it saw: $(tail -n5 "$WORK/sub.log"))"; }
# counted TOPIC: the pieces of all count messages on it so far.
counted() { awk -v t="$1" '$1 == t { sub(/.*"count": /, ""); sub(/}.*/, ""); n += $0 } END { print n + 0 }' "$WORK/sub.log"; }
counted_is() { [ "$(counted "$1")" = "$2" ]; }

# ---- a board with its device, settings and record folder
printf 'Tajné;heslo\n' >"$WORK/board.pw"
chmod 600 "$WORK/board.pw"
# board_in DIR DEVICE LINE: a board in DIR that publishes as plant/LINE.
board_in() {
  local dir=$1 device=$2 line=$3
  mkdir -p "$dir/zaznam"
  install -m 0755 "$BOARD_EXE" "$dir/morvex-counter"
  local ini="$dir/morvex-counter.ini"
  "$INI_TOOL" "$ini" set Program Port "$device"
  "$INI_TOOL" "$ini" set MQTT Host 127.0.0.1
  "$INI_TOOL" "$ini" set MQTT Port "$PORT"
  "$INI_TOOL" "$ini" set MQTT Topic "plant/$line"
  "$INI_TOOL" "$ini" set MQTT ClientId "board-$line"
  "$INI_TOOL" "$ini" set MQTT User board
  "$INI_TOOL" "$ini" set MQTT PasswordFile "$WORK/board.pw"
  "$INI_TOOL" "$ini" set Zaznam Folder zaznam
}

mkfifo "$WORK/sim.in"
exec 6<>"$WORK/sim.in"
serve_device "$SIM" --count 4321 --rate 0 <&6
start_sim "$SIM" "$WORK/device2" "$WORK/sim2.out" --count 10 --rate 0 </dev/null || fail "the second device"
PIDS+=("$SIM_PID")

board_in "$WORK/one" "$WORK/device" line1
"$WORK/one/morvex-counter" >"$WORK/board.log" 2>&1 &
ONE=$!
PIDS+=("$ONE")
wait_window "Morvex Counter" >/dev/null
wait_seen 'plant/line1/online 0 true'
wait_seen 'plant/line1/state 0 {"made": 4321, "plan": 0, "remaining": -4321, "product": "    Počítadlo kusů - Morvex", "link": true'
grep -q "MQTT: connected to 127.0.0.1:$PORT as board-line1" "$WORK/board.log" || fail "no line on connecting"

# A correction typed into the board is no production.
double_click_and_type 700 500 "Korekce stavu" "777"
wait_seen '"old": 4321, "new": 777, "reset": false}'
echo "count 790" >&6
wait_until "$BROKER_WAIT" counted_is plant/line1/count 13 || fail "line 1 counted $(counted plant/line1/count), not 13"

# The second board, with its own topic and client identifier.
board_in "$WORK/two" "$WORK/device2" line2
"$WORK/two/morvex-counter" >"$WORK/two.log" 2>&1 &
TWO=$!
PIDS+=("$TWO")
wait_seen 'plant/line2/state 0 {"made": 10,'
wait_seen 'plant/line2/online 0 true'
# Killed, it leaves its last will.
kill -9 "$TWO"
wait_seen 'plant/line2/online 0 false'

# The broker goes away: the board counts and shows on, and the pieces made
# meanwhile arrive once it is back.
kill "$BROKER_PID"
wait_exit "$BROKER_PID"
echo "count 800" >&6
expect_field EditVyrobeno 448 408 520 180 "   800"
echo "count 805" >&6
expect_field EditVyrobeno 448 408 520 180 "   805"
start_broker
wait_seen 'plant/line1/state 0 {"made": 805, "plan": 0, "remaining": -805,'
wait_until "$BROKER_WAIT" counted_is plant/line1/count 28 || fail "line 1 counted $(counted plant/line1/count), not 28"
grep -q "MQTT: connection to 127.0.0.1:$PORT lost" "$WORK/board.log" || fail "no line on losing the broker"
[ "$(grep -c "MQTT: connected to" "$WORK/board.log")" = 2 ] || fail "not two lines on connecting: $(cat "$WORK/board.log")"

# A clean end says "false" itself.
menu_command 1700 1000 Up Return
wait_exit "$ONE"
wait_seen 'plant/line1/online 0 false'

# The day's record, read as a spreadsheet would.
python3 - "$WORK/one/zaznam" <<'PY' || fail "the record does not read right"
import csv, glob, sys
rows = []
for path in sorted(glob.glob(sys.argv[1] + "/*.csv")):
    with open(path, encoding="utf-8-sig", newline="") as f:
        r = list(csv.reader(f, delimiter=";"))
    assert r[0] == ["Čas", "Záznam", "Od", "Kusů", "Vyrobeno", "Plán", "Zbývá", "Minut bez odezvy", "Dříve", "Nyní", "Výrobek", "Zdroj"], r[0]
    rows += [dict(zip(r[0], x)) for x in r[1:]]
kinds = [x["Záznam"] for x in rows if x["Záznam"] != "hodina"]
assert kinds == ["spuštění", "korekce", "konec"], kinds
start, correction, end = [x for x in rows if x["Záznam"] != "hodina"]
assert start["Výrobek"] == "    Počítadlo kusů - Morvex", start
assert (correction["Dříve"], correction["Nyní"], correction["Vyrobeno"]) == ("4321", "777", "777"), correction
assert (start["Zdroj"], correction["Zdroj"]) == ("", "obsluha"), (start, correction)
made = sum(int(x["Kusů"]) for x in rows if x["Záznam"] in ("hodina", "konec"))
assert made == 28, made
assert (end["Vyrobeno"], end["Plán"], end["Zbývá"]) == ("805", "0", "-805"), end
assert all(x["Čas"][19] in "+-" and x["Čas"][22] == ":" for x in rows), rows
PY
echo "PASS"

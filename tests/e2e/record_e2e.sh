#!/usr/bin/env bash
# The production record under kills: the real board under Xvfb beside the
# simulated counting device, which counts on its own, killed (SIGKILL) at
# random moments of its run and started again while the device counted on,
# now and then with the device silent for a while first, and once ended
# cleanly with the line running on while it was off. After every start the
# day's record reads with Python's csv, every line whole, and its hour, end
# and "výpadek" lines add up to the device's rises, as its control channel
# tells them.
#   record_e2e.sh BOARD SIM INI_TOOL [--kills N (4)] [--rate R (20)] [--seed S]
here=$(dirname "$0")
source "$here/lib.sh"
BOARD_EXE=$1 SIM=$2 INI_TOOL=$3
shift 3
kills=4 rate=20 seed=$RANDOM
while [ $# -gt 0 ]; do
  case $1 in
    --kills) kills=$2; shift 2 ;;
    --rate) rate=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    *) echo "usage: $0 BOARD SIM INI_TOOL [--kills N] [--rate R] [--seed S]" >&2; exit 2 ;;
  esac
done
RANDOM=$seed
echo "record_e2e: $kills kills, the device counting $rate pieces a second, seed $seed"

start_xvfb 1920x1080
install_board "$BOARD_EXE"
RECORD="$WORK/board/zaznam"
mkdir -p "$RECORD"
"$INI_TOOL" "$INI" set Program Port "$WORK/device"
"$INI_TOOL" "$INI" set Zaznam Folder zaznam

# The device on a FIFO of commands, opened both ways so neither end waits.
FIRST=1000
mkfifo "$WORK/sim.in"
exec 6<>"$WORK/sim.in"
serve_device "$SIM" --count "$FIRST" --rate 0 <&6

# sim COMMAND: the device's answer to one command on its control channel.
sim() {
  local before
  before=$(wc -l <"$WORK/sim.out")
  echo "$1" >&6
  wait_until "$WINDOW_WAIT" lines_beyond "$before" || fail "the device does not answer '$1'"
  sed -n "$((before + 1))p" "$WORK/sim.out"
}
lines_beyond() { [ "$(wc -l <"$WORK/sim.out")" -gt "$1" ]; }

# record_adds_up RISES: the record reads as a spreadsheet would, every line
# whole, and its hour, end and "výpadek" lines hold RISES pieces.
record_adds_up() {
  python3 - "$RECORD" "$1" <<'PY'
import csv, glob, io, re, sys
folder, rises = sys.argv[1], int(sys.argv[2])
head = ["Čas", "Záznam", "Od", "Kusů", "Vyrobeno", "Plán", "Zbývá", "Minut bez odezvy", "Dříve", "Nyní", "Výrobek", "Zdroj"]
pieces, kinds = 0, []
for path in sorted(glob.glob(folder + "/*.csv")):
    with open(path, "rb") as f:
        data = f.read()
    assert data.endswith(b"\r\n"), f"{path}: its last line is not whole"
    rows = list(csv.reader(io.StringIO(data.decode("utf-8-sig"), newline=""), delimiter=";"))
    assert rows[0] == head, rows[0]
    for r in rows[1:]:
        assert len(r) == 12 and re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d", r[0]), r
        kinds.append(r[1])
        if r[1] in ("hodina", "konec", "výpadek"):
            pieces += int(r[3])
assert pieces == rises, f"the record holds {pieces} pieces, the device rose by {rises}; its lines: {kinds}"
PY
}
quietly_adds_up() { record_adds_up "$1" 2>/dev/null; }
lines_of() { cat "$RECORD"/*.csv 2>/dev/null | grep -c ";$1;" || true; }
has_lines() { [ "$(lines_of "$1")" -ge "$2" ]; }

# started N: the board's Nth start, once its record has caught up with the
# device, which stands still meanwhile; the device's count in HELD.
starts=0
started() {
  sim "rate 0" >/dev/null
  HELD=$(sim get | cut -d' ' -f2)
  start_board
  starts=$((starts + 1))
  wait_until "$FILE_WAIT" has_lines spuštění "$starts" || fail "start $starts wrote no start line"
  wait_until "$FILE_WAIT" quietly_adds_up $((HELD - FIRST)) ||
    fail "after start $starts: $(record_adds_up $((HELD - FIRST)) 2>&1 | tail -n1)"
  sim "rate $rate" >/dev/null
}

# a_while MS: a random pause of up to MS milliseconds: the moment of a kill.
a_while() { sleep "$(printf '0.%03d' $((RANDOM % $1)))"; }

silences=0
for ((k = 1; k <= kills; k++)); do
  started
  if ((k % 2 == 0)); then
    # The device silent for a while, after some counting: lines in the
    # middle of the hour, with pieces before them that no line holds.
    silences=$((silences + 1))
    a_while 1000
    sim "fault silent" >/dev/null
    wait_until "$FILE_WAIT" has_lines "bez odezvy" "$silences" || fail "no line for the silent device"
    sim "fault none" >/dev/null
    wait_until "$FILE_WAIT" has_lines "odpovídá" "$silences" || fail "no line for the device answering again"
  fi
  a_while 1000
  a_while 1000
  kill -9 "$BOARD_PID"
  wait_exit "$BOARD_PID"
  a_while 1000  # the device counts on while the board is off
done

# A clean end at night, the line running on: those pieces are production too.
started
menu_command 1700 1000 Up Return
wait_exit "$BOARD_PID"
has_lines konec 1 || fail "the clean end wrote no end line"
a_while 1000
started
echo "$(lines_of výpadek) výpadek, $(lines_of reset) reset and $(lines_of spuštění) start lines;" \
  "the device counted $((HELD - FIRST)) pieces, all in the record"
echo "PASS"

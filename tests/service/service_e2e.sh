#!/usr/bin/env bash
# The real board under Xvfb as systemd runs it (Type=notify, WATCHDOG_USEC
# of 3 s), with notify_listen in systemd's place and the simulated device:
#  - READY=1 once the board shows, pings at a third of the watchdog's time,
#    STATUS= as the device falls silent and answers again, at most one a
#    second while the count runs, and STOPPING=1 at the end by SIGTERM;
#  - every message from the board itself: the session bus it started (there
#    is none in its environment) speaks for nobody, and its environment
#    holds no NOTIFY_SOCKET;
#  - the held board (the board with a seam that holds its event loop) on an
#    abstract socket: no pings while its loop is held, pings again after.
#   service_e2e.sh BOARD HELD_BOARD SIM NOTIFY_LISTEN
here=$(dirname "$0")
source "$here/../e2e/lib.sh"
BOARD_EXE=$1 HELD_EXE=$2 SIM=$3 LISTEN=$4
WATCHDOG_USEC=3000000 # pings every second

start_xvfb 1920x1080
mkfifo "$WORK/sim.in"
exec 6<>"$WORK/sim.in"
serve_device "$SIM" --count 4321 --rate 0 <&6

# listen NAME LOG: notify_listen on NAME, its lines in LOG.
listen() {
  "$LISTEN" "$1" >"$2" 2>&1 &
  PIDS+=($!)
  wait_until "$WINDOW_WAIT" grep -qx ready "$2" || fail "notify_listen did not bind $1: $(cat "$2")"
}
# The lines of LOG that PID sent, "MILLISECONDS LINE" each.
from() { awk -v pid="$2" '$1 == pid { $1 = ""; print substr($0, 2) }' "$1"; }
# said LOG PID LINE: PID sent that line.
said() { from "$1" "$2" | cut -d' ' -f2- | grep -qxF -- "$3"; }
wait_said() { wait_until "$WINDOW_WAIT" said "$@" || fail "no '$3' from $2: $(tail -n5 "$1")"; }
# times LOG PID LINE: the milliseconds of each time PID sent that line.
times() { from "$1" "$2" | awk -v line="$3" '{ t = $1; $1 = ""; if (substr($0, 2) == line) print t }'; }
# count_between LOG PID LINE FROM TO: how often PID sent LINE within [FROM, TO] ms.
count_between() { times "$1" "$2" "$3" | awk -v a="$4" -v b="$5" '$1 >= a && $1 <= b { n++ } END { print n + 0 }'; }
# lines_after LOG PID MARK LINE: how often PID sent LINE after its last MARK.
lines_after() { from "$1" "$2" | cut -d' ' -f2- | awk -v mark="$3" -v line="$4" '$0 == mark { n = 0; next } $0 == line { n++ } END { print n + 0 }'; }

install_board "$BOARD_EXE"
printf '[Program]\r\nPort=%s\r\n' "$WORK/device" >"$INI"

# ---- The board by a socket in a folder, with no session bus to find.
listen "$WORK/notify" "$WORK/notify.log"
env -u DBUS_SESSION_BUS_ADDRESS NOTIFY_SOCKET="$WORK/notify" WATCHDOG_USEC=$WATCHDOG_USEC \
  "$BOARD" >"$WORK/board.log" 2>&1 &
BOARD_PID=$!
PIDS+=("$BOARD_PID")
N="$WORK/notify.log"
wait_said "$N" "$BOARD_PID" READY=1
window_named "Morvex Counter" >/dev/null || fail "READY=1 came before the board showed"
ready_at=$(times "$N" "$BOARD_PID" READY=1 | head -n1)

wait_said "$N" "$BOARD_PID" "STATUS=count 4321, the device answers"
echo "fault silent" >&6
wait_said "$N" "$BOARD_PID" "STATUS=count 4321, the device does not answer"
echo "fault none" >&6
answers_again() { [ "$(times "$N" "$BOARD_PID" "STATUS=count 4321, the device answers" | wc -l)" -ge 2 ]; }
wait_until "$WINDOW_WAIT" answers_again || fail "no STATUS once the device answered again: $(tail -n5 "$N")"

# A running count: the line follows it, but at most once a second.
echo "rate 50" >&6
statuses() { from "$N" "$BOARD_PID" | awk '$2 ~ /^STATUS=count/ && $3 + 0 > 4321 { print $1 }'; }
running_for() { local s; s=$(statuses); [ -n "$s" ] && [ $(($(tail -n1 <<<"$s") - $(head -n1 <<<"$s"))) -ge "$1" ]; }
wait_until 60 running_for 5000 || fail "the status did not follow the running count: $(tail -n5 "$N")"
echo "rate 0" >&6
first=$(statuses | head -n1)
sent=$(statuses | awk -v a="$first" -v b=$((first + 5000)) '$1 >= a && $1 <= b { n++ } END { print n + 0 }')
[ "$sent" -ge 2 ] && [ "$sent" -le 7 ] || fail "$sent status lines in 5 s of a count running 50 a second"

# Pings since READY=1: a second apart, so over W seconds between W/2 (a
# busy machine loses some) and 2W+2; pings at the watchdog's own time
# (W/3) or at every refresh tick (10W) are out.
pinged_for() { local last; last=$(times "$N" "$BOARD_PID" WATCHDOG=1 | tail -n1); [ -n "$last" ] && [ $((last - ready_at)) -ge "$1" ]; }
wait_until 60 pinged_for 12000 || fail "pings stopped: $(tail -n5 "$N")"
last=$(times "$N" "$BOARD_PID" WATCHDOG=1 | tail -n1)
window=$(((last - ready_at) / 1000))
pings=$(count_between "$N" "$BOARD_PID" WATCHDOG=1 "$ready_at" "$last")
[ "$pings" -ge $((window / 2)) ] && [ "$pings" -le $((2 * window + 2)) ] ||
  fail "$pings pings in ${window}s with WATCHDOG_USEC=$WATCHDOG_USEC"

# The session bus the board started for itself: this run's display and
# runtime folder in its environment, and no socket of systemd's.
our_buses() {
  local pid env
  for pid in $(pgrep -x dbus-daemon); do
    env=$(tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null) || continue
    grep -qxF "DISPLAY=$DISPLAY" <<<"$env" && grep -qxF "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR" <<<"$env" && echo "$pid"
  done
  return 0
}
bus_started() { [ -n "$(our_buses)" ]; }
wait_until "$WINDOW_WAIT" bus_started || fail "the board started no session bus, so none could be checked"
for bus in $(our_buses); do
  PIDS+=("$bus")
  if tr '\0' '\n' <"/proc/$bus/environ" | grep -E '^(NOTIFY_SOCKET|WATCHDOG_USEC|WATCHDOG_PID)='; then
    fail "the session bus $bus inherited systemd's variables"
  fi
done

kill -TERM "$BOARD_PID"
wait_exit "$BOARD_PID"
[ "$EXIT_RC" = 0 ] || fail "SIGTERM ended the board with $EXIT_RC"
wait_said "$N" "$BOARD_PID" STOPPING=1
others=$(awk -v pid="$BOARD_PID" '$1 != pid && $0 != "ready"' "$N")
[ -z "$others" ] || fail "messages not from the board: $others"

# ---- The held board by an abstract socket.
mkdir -p "$WORK/held"
install -m 0755 "$HELD_EXE" "$WORK/held/morvex-counter"
cp "$INI" "$WORK/held/morvex-counter.ini"
NAME="@morvex-e2e-$$-$RANDOM"
H="$WORK/held.log"
listen "$NAME" "$H"
HOLD_FILE="$WORK/hold" NOTIFY_SOCKET="$NAME" WATCHDOG_USEC=$WATCHDOG_USEC \
  "$WORK/held/morvex-counter" >"$WORK/held.out" 2>&1 &
HELD_PID=$!
PIDS+=("$HELD_PID")
wait_said "$H" "$HELD_PID" READY=1
pinged_after() { [ "$(lines_after "$H" "$HELD_PID" "$1" WATCHDOG=1)" -ge 1 ]; }
wait_until "$WINDOW_WAIT" pinged_after READY=1 || fail "the held board does not ping"

touch "$WORK/hold"
wait_said "$H" "$HELD_PID" HELD=1
no_ping_since_held() { [ "$(lines_after "$H" "$HELD_PID" HELD=1 WATCHDOG=1)" = 0 ]; }
holds_for 5 no_ping_since_held || fail "pings while the event loop was held"
rm "$WORK/hold"
wait_said "$H" "$HELD_PID" HELD=0
wait_until "$WINDOW_WAIT" pinged_after HELD=0 || fail "no pings once the event loop ran again"

kill -INT "$HELD_PID"
wait_exit "$HELD_PID"
[ "$EXIT_RC" = 0 ] || fail "SIGINT ended the held board with $EXIT_RC"
wait_said "$H" "$HELD_PID" STOPPING=1
echo "PASS"

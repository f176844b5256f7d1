#!/usr/bin/env bash
# The real board under a Wayland compositor that offers idle inhibition
# (cage, headless, run as nobody since it refuses root) holds an idle
# inhibitor on its window's surface while it is shown: made on the surface
# of its toplevel window when it comes on the screen, destroyed when it is
# hidden to the tray and at its end, made again on the new surface when it
# comes back. What the board asks of the compositor is read from its own
# protocol log (WAYLAND_DEBUG). The notification area is a stand-in host
# on a session bus of the test's own, which also carries a stand-in for
# the desktop's screen saver: it hears Inhibit and UnInhibit as on X11.
# With Program/Obrazovka=0 the board makes no inhibitor and loads nothing
# for it.
#   awake_wayland_e2e.sh BOARD MODULE SIM SCREENSAVER_STANDIN TRAY_HOST_STANDIN
here=$(dirname "$0")
source "$here/lib.sh"
BOARD_EXE=$1 MODULE=$2 SIM=$3 STANDIN=$4 TRAY_HOST=$5

for tool in cage setpriv status-notifier-watcher; do
  command -v "$tool" >/dev/null || fail "$tool is missing (bash scripts/install-deps.sh)"
done
[ -e /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so ] ||
  ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1 ||
  fail "Qt's Wayland platform is missing (qt6-wayland; bash scripts/install-deps.sh)"

# ---- The compositor, as nobody, with a runtime folder of nobody's.
NOBODY=65534
chmod o+x "$WORK"
COMPOSITOR_RUNTIME="$WORK/cage-runtime"
mkdir -m 0700 "$COMPOSITOR_RUNTIME"
chown "$NOBODY:$NOBODY" "$COMPOSITOR_RUNTIME"
# Its one client waits for this script to end; the board is another.
setpriv --reuid="$NOBODY" --regid="$NOBODY" --clear-groups \
  env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$COMPOSITOR_RUNTIME" \
  WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
  cage -- tail -f /dev/null --pid=$$ >"$WORK/cage.log" 2>&1 &
PIDS+=($!)
socket() { find "$COMPOSITOR_RUNTIME" -maxdepth 1 -type s -name 'wayland-*' | head -n1 | grep .; }
SOCKET=$(wait_until "$WINDOW_WAIT" socket) || fail "cage did not start: $(cat "$WORK/cage.log")"

unset DISPLAY
export WAYLAND_DISPLAY="$SOCKET" QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=client
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"

# ---- A session bus with a notification area and a screen saver.
eval "$(dbus-launch --sh-syntax)"
PIDS+=("$DBUS_SESSION_BUS_PID")
status-notifier-watcher >"$WORK/watcher.log" 2>&1 &
PIDS+=($!)
watcher_up() {
  dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
    org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher string:ProtocolVersion >/dev/null 2>&1
}
wait_until 30 watcher_up || fail "status-notifier-watcher did not start: $(cat "$WORK/watcher.log")"
mkfifo "$WORK/host.in"
exec 7<>"$WORK/host.in"
"$TRAY_HOST" <&7 >"$WORK/host.out" 2>&1 &
PIDS+=($!)
wait_until 30 grep -qx ready "$WORK/host.out" || fail "the stand-in notification area did not start: $(cat "$WORK/host.out")"
# Appended to, so that emptying the file between runs leaves no gap.
"$STANDIN" >>"$WORK/saver.calls" 2>"$WORK/saver.err" &
PIDS+=($!)
wait_until 30 grep -aqx ready "$WORK/saver.calls" || fail "the stand-in screen saver did not start: $(cat "$WORK/saver.err")"

# tray_menu LABEL: the item of the board's icon's menu, chosen; asked
# again while the icon or its menu is not there yet.
answers() { grep -c "clicked $1" "$WORK/host.out" || true; }
answered() { [ "$(answers "$1")" -gt "$2" ]; }
click() {
  local before
  before=$(answers "$1")
  echo "click $1" >&7
  wait_until "$WINDOW_WAIT" answered "$1" "$before" || fail "the notification area did not answer 'click $1'"
  grep "clicked $1" "$WORK/host.out" | tail -n1 | grep -q "^clicked"
}
tray_menu() { wait_until "$WINDOW_WAIT" click "$1" || fail "$(tail -n1 "$WORK/host.out")"; }

# ---- The board, with the module beside it.
install_board "$BOARD_EXE"
install -m 0644 "$MODULE" "$WORK/board/"
mkfifo "$WORK/sim.in"
exec 6<>"$WORK/sim.in"
serve_device "$SIM" --rate 0 <&6
settings() { printf '[Program]\r\nPort=%s\r\n%s' "$WORK/device" "${1:-}" >"$INI"; }

# inhibitors: the inhibitors the board made, from its protocol log, one a
# line: "ID SURFACE toplevel|other held|destroyed", where toplevel says the
# surface was that of a toplevel window (and not yet destroyed) when the
# inhibitor was made on it.
inhibitors() {
  python3 - "$WORK/board.log" <<'PY'
import re, sys
sent = re.compile(r" -> (\w+)@(\d+)\.(\w+)\((.*)\)$")
surface_of_xdg, toplevels, made, live = {}, set(), [], {}
for line in open(sys.argv[1], errors="replace"):
    m = sent.search(line.rstrip("\n"))
    if not m:
        continue
    kind, obj, request, args = m.groups()
    ids = re.findall(r"@(\d+)", args)
    if kind == "xdg_wm_base" and request == "get_xdg_surface":
        surface_of_xdg[ids[0]] = ids[1]
    elif kind == "xdg_surface" and request == "get_toplevel":
        toplevels.add(surface_of_xdg.get(obj))
    elif kind == "wl_surface" and request == "destroy":
        toplevels.discard(obj)
    elif kind == "zwp_idle_inhibit_manager_v1" and request == "create_inhibitor":
        live[ids[0]] = len(made)
        made.append([ids[0], ids[1], "toplevel" if ids[1] in toplevels else "other", "held"])
    elif kind == "zwp_idle_inhibitor_v1" and request == "destroy" and obj in live:
        made[live.pop(obj)][3] = "destroyed"
for record in made:
    print(*record)
PY
}
inhibitors_are() { [ "$(inhibitors | cut -d' ' -f3,4 | paste -sd' ')" = "$1" ]; }
wait_inhibitors() {
  wait_until "$WINDOW_WAIT" inhibitors_are "$1" ||
    fail "the board's inhibitors are '$(inhibitors | paste -sd';')', not '$1'"
}
calls() { grep -av '^ready$' "$WORK/saver.calls" | cut -d' ' -f1 || true; }
calls_are() { [ "$(calls | paste -sd' ')" = "$1" ]; }
wait_calls() { wait_until "$WINDOW_WAIT" calls_are "$1" || fail "the screen saver was told '$(calls | paste -sd' ')', not '$1'"; }
loaded() { grep -q morvex-idle-inhibit "/proc/$BOARD_PID/maps"; }
toplevel_made() { grep -q -- '-> xdg_surface@[0-9]*\.get_toplevel(' "$WORK/board.log"; }

# ---- Shown, hidden to the tray, shown again, ended.
settings
start_board
wait_inhibitors "toplevel held"
loaded || fail "the module is not loaded"
wait_calls "Inhibit"
tray_menu "Skrýt aplikaci"
wait_inhibitors "toplevel destroyed"
wait_calls "Inhibit UnInhibit"
tray_menu "Obnovit aplikaci"
wait_inhibitors "toplevel destroyed toplevel held"
first=$(inhibitors | sed -n 1p | cut -d' ' -f2)
second=$(inhibitors | sed -n 2p | cut -d' ' -f2)
wait_calls "Inhibit UnInhibit Inhibit"
tray_menu "Ukončit aplikaci"
wait_exit "$BOARD_PID"
[ "$EXIT_RC" = 0 ] || fail "exit code $EXIT_RC"
inhibitors_are "toplevel destroyed toplevel destroyed" ||
  fail "the board ended holding an inhibitor: $(inhibitors | paste -sd';')"
wait_calls "Inhibit UnInhibit Inhibit UnInhibit"
echo "inhibitors on surfaces $first and $second"

# ---- Obrazovka=0: no inhibitor, no module, no call.
: >"$WORK/saver.calls"
settings $'Obrazovka=0\r\n'
start_board
wait_until "$WINDOW_WAIT" toplevel_made || fail "the board made no window: $(tail -n 5 "$WORK/board.log")"
loaded && fail "the module is loaded with Obrazovka=0"
tray_menu "Ukončit aplikaci"
wait_exit "$BOARD_PID"
grep -q -- '-> .*zwp_idle_inhibit' "$WORK/board.log" && fail "the board asked for idle inhibition with Obrazovka=0"
calls_are "" || fail "with Obrazovka=0 the screen saver was told '$(calls | paste -sd' ')'"
echo "PASS"

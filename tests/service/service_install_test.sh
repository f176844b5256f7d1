#!/usr/bin/env bash
# The systemd user unit installed beside the board: into the user's
# systemd/user folder (or MORVEX_SERVICE_DIR), only when asked for, starting
# the board installed in a folder whose name has a blank, a per cent sign
# and a dollar (which a unit would otherwise take for a specifier and a
# variable), and accepted by systemd-analyze; refused for a folder without
# a board.
#   service_install_test.sh BUILD_DIR [CMAKE]
set -euo pipefail
build=$1
cmake=${2:-cmake}
work=$(mktemp -d /tmp/morvex-service-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

export HOME="$work/home"
unset XDG_DATA_HOME XDG_CONFIG_HOME DESTDIR
mkdir -p "$HOME"
# systemd-analyze --user wants a runtime folder of the user's.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
prefix="$work/line 3 at 100% \$HOME/board"
unit="$HOME/.config/systemd/user/morvex-counter.service"

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "install failed: $(cat "$work/install.log")"
[ -e "$unit" ] && fail "unit installed without being asked for"

"$cmake" --install "$build" --prefix "$prefix" --component service >"$work/service.log" 2>&1 ||
  fail "service install failed: $(cat "$work/service.log")"
[ -f "$unit" ] || fail "no unit at $unit: $(cat "$work/service.log")"

# systemd reads the unit as it would run it: the command must be the
# installed board (a path it took apart wrongly is no executable).
systemd-analyze --user verify "$unit" >"$work/verify.log" 2>&1 || fail "systemd-analyze refused the unit: $(cat "$work/verify.log")"
[ ! -s "$work/verify.log" ] || fail "systemd-analyze has remarks: $(cat "$work/verify.log")"

grep -qx "WantedBy=graphical-session.target" "$unit" || fail "the unit does not come with the graphical session"
for key in Type=notify Restart=on-failure RestartSec=2 WatchdogSec=20; do
  grep -qx "$key" "$unit" || fail "the unit lacks $key"
done

# An XDG_CONFIG_HOME of the user's is where the unit goes then.
export XDG_CONFIG_HOME="$work/config"
"$cmake" --install "$build" --prefix "$prefix" --component service >"$work/service.log" 2>&1 || fail "second service install failed"
[ -f "$XDG_CONFIG_HOME/systemd/user/morvex-counter.service" ] || fail "the unit is not under XDG_CONFIG_HOME"

# A unit for a folder with no board in it is refused.
if "$cmake" --install "$build" --prefix "$work/empty" --component service >"$work/refused.log" 2>&1; then
  fail "unit installed for a folder without a board"
fi
# CMake wraps its messages: the reason is read as one line.
tr -s ' \n' ' ' <"$work/refused.log" | grep -q "install the board there first" || fail "no reason given: $(cat "$work/refused.log")"
echo "PASS"

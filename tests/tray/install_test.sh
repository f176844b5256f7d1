#!/usr/bin/env bash
# The shop-floor install: into a folder of its own (a blank in its name, as
# a home folder may have), with the desktop entry in the user's applications
# folder and, only when asked for, the autostart entry; a settings file
# already beside the board survives a second install.
#   install_test.sh BUILD_DIR [CMAKE]
set -euo pipefail
build=$1
cmake=${2:-cmake}
work=$(mktemp -d /tmp/morvex-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

export HOME="$work/home"
unset XDG_DATA_HOME XDG_CONFIG_HOME DESTDIR
mkdir -p "$HOME"
prefix="$work/line 3/board"
apps="$HOME/.local/share/applications/morvex-counter.desktop"
autostart="$HOME/.config/autostart/morvex-counter.desktop"

# exec_of ENTRY: the program its Exec key starts, quotes taken off.
exec_of() {
  sed -n 's/^Exec=//p' "$1" | sed -E 's/^"(.*)"$/\1/; s/\\\\(.)/\1/g'
}

# check_entry ENTRY: valid, and it starts the installed board from its folder.
check_entry() {
  desktop-file-validate "$1" || fail "$1 is not a valid desktop entry"
  [ "$(exec_of "$1")" = "$prefix/morvex-counter" ] || fail "$1 starts '$(exec_of "$1")'"
  grep -qx "Path=$prefix" "$1" || fail "$1 does not start the board in its folder"
  grep -qx "Icon=$prefix/morvex-counter.svg" "$1" || fail "$1 has no icon of ours"
}

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "install failed: $(cat "$work/install.log")"
for exe in morvex-counter morvex-sim morvex-ini morvex-scan; do
  [ -x "$prefix/$exe" ] || fail "$exe is not installed"
done
[ -f "$prefix/morvex-counter.svg" ] || fail "no icon"
# Loaded from beside the board under Wayland.
[ -f "$prefix/morvex-idle-inhibit.so" ] || fail "the board's Wayland module is not installed beside it"
check_entry "$apps"
[ -e "$autostart" ] && fail "autostart entry installed without being asked for"

# The operator's settings stay when the board is installed again.
"$prefix/morvex-ini" "$prefix/morvex-counter.ini" set Program Port /dev/ttyUSB0
before=$(md5sum <"$prefix/morvex-counter.ini")
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "second install failed"
[ "$(md5sum <"$prefix/morvex-counter.ini")" = "$before" ] || fail "the install touched the settings file"

"$cmake" --install "$build" --prefix "$prefix" --component autostart >"$work/autostart.log" 2>&1 ||
  fail "autostart install failed: $(cat "$work/autostart.log")"
check_entry "$autostart"
grep -qx "X-GNOME-Autostart-enabled=true" "$autostart" || fail "autostart entry is not enabled"

# An autostart entry for a folder with no board in it is refused.
if "$cmake" --install "$build" --prefix "$work/empty" --component autostart >"$work/refused.log" 2>&1; then
  fail "autostart entry installed for a folder without a board"
fi
grep -q "install the board there first" "$work/refused.log" || fail "no reason given: $(cat "$work/refused.log")"
echo "PASS"

#!/usr/bin/env bash
# The real board under Xvfb on a settings file as a Linux text editor saves
# it: UTF-8 with a byte-order mark and LF line ends. The board shows the
# file's plan and product, and a plan typed into it leaves the file UTF-8
# with its mark, its line ends and its other lines.
#   forms_e2e.sh BOARD INI_TOOL RENDER_FIELD
here=$(dirname "$0")
source "$here/lib.sh"
BOARD_EXE=$1 INI_TOOL=$2 RENDER=$3

start_xvfb 1920x1080
install_board "$BOARD_EXE"
printf '\xEF\xBB\xBF; uloženo v editoru\n[Program]\nVyrobek=Počítadlo ěščř\nPlan=1500\nPort=\n' >"$INI"
start_board

msg=$(wait_window "Chyba")
press_in_window "$msg" Return
wait_window "Morvex Counter" >/dev/null

expect_field EditPlan 451 184 520 180 "  1500"
expect_field EditVyrobek 14 24 1411 105 "Počítadlo ěščř"

double_click_and_type 700 280 "Nastavení plánu" "1600"
wait_ini Program Plan 1600
expected=$(printf '\xEF\xBB\xBF; uloženo v editoru\n[Program]\nVyrobek=Počítadlo ěščř\nPlan=1600\nPort=\n')
[ "$(cat "$INI")" = "$expected" ] || fail "the file is not as expected: $(od -c "$INI" | head -n 12)"
# cat drops the last line end: compare the bytes' count as well.
[ "$(wc -c <"$INI")" = "$(($(printf '%s\n' "$expected" | wc -c)))" ] || fail "the file's size is off"
echo "PASS"

#!/usr/bin/env bash
# The real board under Xvfb on the small screens of kiosk panels, 1280x720
# and 1366x768, against the screen its layout is made for, 1920x1080. Judged
# by the pixels: the fields' backgrounds (clock and date dark olive, counts
# dark red, product dark grey) stand where the factor puts their places on
# 1920x1080, all inside the screen, the clock and date in yellow; and
# "Ulož nastavení" writes the same layout at every size. At 1366x768 the
# settings file names a factor the board cannot use: one line says so and
# the board is fitted as with "auto".
#   scale_e2e.sh BOARD SIM INI_TOOL
here=$(dirname "$0")
source "$here/lib.sh"
BOARD_EXE=$1 SIM=$2 INI_TOOL=$3

install_board "$BOARD_EXE"
serve_device "$SIM" --count 42 --rate 0 </dev/null

# The built-in layout reaches 1425 across and 812 down.
factor_for() { awk -v w="$1" -v h="$2" 'BEGIN { f = w / 1425; if (h / 812 < f) f = h / 812; if (f > 1) f = 1; print f }'; }

COLOURS=("48,48,0" "32,0,0" "32,32,32") # clock and date, the counts, the product

# drawn: the board shows its fields and the clock's digits.
drawn() {
  import -window root "$WORK/shot.png" 2>/dev/null || return 1
  local c
  for c in "${COLOURS[@]}"; do [ -n "$(box_of "$WORK/shot.png" "$c")" ] || return 1; done
  [ "$(count_colour 0 0 "$W" "$H" 255,255,0)" -gt 500 ]
}

# run_at WIDTHxHEIGHT [PROGRAM_LINE]: the board on a screen of that size,
# with that line in [Program]; the boxes of COLOURS in BOXES, the layout it
# saves in $WORK/saved-SIZE.ini.
run_at() {
  local size=$1 line=${2:-}
  W=${size%x*} H=${size#*x}
  start_xvfb "$size"
  local xvfb=${PIDS[-1]}
  printf '[Program]\r\nPlan=1500\r\nPort=%s\r\n' "$WORK/device" >"$INI"
  [ -z "$line" ] || printf '%s\r\n' "$line" >>"$INI"
  start_board
  local win geometry
  win=$(wait_window "Morvex Counter")
  geometry=$(xdotool getwindowgeometry "$win")
  echo "$geometry" | grep -q "Geometry: $size" || fail "board does not cover the $size screen: $geometry"
  wait_until "$WINDOW_WAIT" drawn || fail "the board at $size is not drawn"
  BOXES=()
  local c
  for c in "${COLOURS[@]}"; do BOXES+=("$(box_of "$WORK/shot.png" "$c")"); done
  # The clock and the date: yellow on dark olive, inside the screen.
  read -r l t r b <<<"${BOXES[0]}"
  [ "$(count_colour "$l" "$t" $((r - l)) $((b - t)) 255,255,0)" -gt 1000 ] ||
    fail "no clock and date digits in their fields at $size"

  menu_command $((W - 60)) $((H - 50)) Down Down Return # "Ulož nastavení"
  wait_ini Object.EditDatum Font.Style.StrikeOut 0       # its last key
  cp "$INI" "$WORK/saved-$size.ini"
  menu_command $((W - 60)) $((H - 50)) Up Return # "Ukončit"
  wait_exit "$BOARD_PID"
  [ "$EXIT_RC" = 0 ] || fail "exit code $EXIT_RC at $size"
  kill "$xvfb"
  wait "$xvfb" 2>/dev/null || true
}

run_at 1920x1080
ONE=("${BOXES[@]}")

# in_proportion SIZE: each box where the factor puts the one at 1920x1080,
# to 3 pixels, and inside the screen.
in_proportion() {
  local size=$1 f i
  f=$(factor_for "$W" "$H")
  for i in "${!COLOURS[@]}"; do
    read -r l t r b <<<"${BOXES[i]}"
    [ "$r" -le "$W" ] && [ "$b" -le "$H" ] || fail "rgb(${COLOURS[i]}) reaches ${r},${b}, beyond the $size screen"
    awk -v f="$f" -v one="${ONE[i]}" -v now="${BOXES[i]}" 'BEGIN {
        split(one, a, " "); split(now, n, " ")
        for (k = 1; k <= 4; k++) if (n[k] - a[k] * f > 3 || a[k] * f - n[k] > 3) exit 1
      }' || fail "rgb(${COLOURS[i]}) at $size is at ${BOXES[i]}, not ${ONE[i]} times $f"
  done
}

run_at 1280x720
in_proportion 1280x720
cmp -s "$WORK/saved-1920x1080.ini" "$WORK/saved-1280x720.ini" ||
  fail "the layout saved at 1280x720 differs from the one saved at 1920x1080: $(diff "$WORK/saved-1920x1080.ini" "$WORK/saved-1280x720.ini" | head -n 10)"

run_at 1366x768 "Meritko=5"
in_proportion 1366x768
said=$(grep -c 'settings: Program/Meritko="5" is not auto or a factor from 0,25 to 4; auto is used' "$WORK/board.log" || true)
[ "$said" = 1 ] || fail "the factor the board cannot use was said $said times"
# Beyond [Program], which holds that key, the same file.
layout() { sed -n '/^\[Form\]/,$p' "$1"; }
[ "$(layout "$WORK/saved-1920x1080.ini")" = "$(layout "$WORK/saved-1366x768.ini")" ] ||
  fail "the layout saved at 1366x768 differs from the one saved at 1920x1080"
echo "PASS"

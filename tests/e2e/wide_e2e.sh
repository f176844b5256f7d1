#!/usr/bin/env bash
# The real board under Xvfb against a simulated device holding the lowest
# count there is (0x80000000), with a plan of 1, so the remaining count
# wraps to -2147483647: the produced and remaining fields show all eleven
# characters, squeezed into their six-digit fields. Judged by the pixels:
# against the field drawn offscreen with the same text, and by counting the
# glyphs on the screen.
#   wide_e2e.sh BOARD SIM INI_TOOL RENDER_FIELD
here=$(dirname "$0")
source "$here/lib.sh"
BOARD_EXE=$1 SIM=$2 INI_TOOL=$3 RENDER=$4

# The field's text area on the screen: inside its sunken edge and margin.
text_area() { echo "$(($3 - 6))x$(($4 - 6))+$(($1 + 3))+$(($2 + 3))"; }

# shows_as_drawn NAME X Y W H: the field on the screen matches its offscreen
# drawing in NAME-expected.png, to a few antialiased pixels.
shows_as_drawn() {
  local name=$1 x=$2 y=$3 w=$4 h=$5 diff
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$WORK/$name-actual.png" 2>/dev/null || return 1
  diff=$(compare -metric AE -fuzz 20% "$WORK/$name-actual.png" "$WORK/$name-expected.png" null: 2>&1 || true)
  diff=${diff%%.*}
  [[ "$diff" =~ ^[0-9]+$ ]] && [ "$diff" -lt $((w * h / 200)) ]
}

# glyph_spans X Y W H: the runs of columns of the field's text area that
# hold ink (a channel far above the dark background), as "left-right ...".
glyph_spans() {
  local area
  area=$(text_area "$@")
  import -window root -crop "$area" +repage png:- 2>/dev/null |
    convert png:- -separate -evaluate-sequence max -threshold 50% -scale "$(($3 - 6))x1!" -depth 8 txt:- |
    awk -F'[,:() ]+' 'NR > 1 {
        ink = $3 > 0
        if (ink && !inrun) start = $1
        if (!ink && inrun) printf "%d-%d ", start, $1 - 1
        inrun = ink; last = $1
      }
      END { if (inrun) printf "%d-%d ", start, last }'
}

# whole_number X Y W H CHARACTERS: as many glyphs as the text has
# characters, from the left part of the field to its right part.
whole_number() {
  local spans n first last width=$(($3 - 6))
  spans=$(glyph_spans "$1" "$2" "$3" "$4")
  read -r -a spans <<<"$spans"
  n=${#spans[@]}
  [ "$n" = "$5" ] || return 1
  first=${spans[0]%-*} last=${spans[n - 1]#*-}
  [ "$first" -lt $((width / 10)) ] && [ "$last" -gt $((width * 9 / 10)) ]
}

start_xvfb 1920x1080
install_board "$BOARD_EXE"

serve_device "$SIM" --count 2147483648 --rate 0 </dev/null

"$INI_TOOL" "$INI" set Program Port "$WORK/device"
"$INI_TOOL" "$INI" set Program Plan 1
"$RENDER" EditVyrobeno "-2147483648" "$WORK/EditVyrobeno-expected.png"
"$RENDER" EditZbyva "-2147483647" "$WORK/EditZbyva-expected.png"
start_board
wait_window "Morvex Counter" >/dev/null

check_field() {
  local name=$1 x=$2 y=$3 w=$4 h=$5 text=$6
  if ! wait_until 30 shows_as_drawn "$name" "$x" "$y" "$w" "$h"; then
    cp "$WORK/$name-actual.png" "/tmp/wide_e2e-$name-actual.png" 2>/dev/null || true
    cp "$WORK/$name-expected.png" "/tmp/wide_e2e-$name-expected.png"
    fail "$name does not show '$text' as drawn offscreen (pictures in /tmp/wide_e2e-$name-*.png)"
  fi
  whole_number "$x" "$y" "$w" "$h" "${#text}" ||
    fail "$name does not show the ${#text} characters of '$text' across the field: glyphs at $(glyph_spans "$x" "$y" "$w" "$h")"
}
check_field EditVyrobeno 448 408 520 180 "-2147483648"
check_field EditZbyva 448 632 520 180 "-2147483647"
echo "PASS"

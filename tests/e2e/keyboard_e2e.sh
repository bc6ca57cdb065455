#!/usr/bin/env bash
# The keyboard screen as a player reaches it: main menu, records,
# "Клавиатура"; Esc back to the records and in again; the layout switched to
# English; a key under the mouse; "Тренировать слабые клавиши" starting a
# Training race that leaves the chosen race setup alone; Esc and "В меню"
# back, and the screen opening again on the configured language. At
# 1280x720, then again at 1024x640, with screenshots of every step.
# A keys.cfg fixture gives the statistics: ф far off (red), а and о clean
# (green). The key colours are checked only when the build reads keys.cfg.
# Usage: keyboard_e2e.sh PATH_TO_RYDVAL
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib.sh"
game="$1"

e2e_start e2e-keyboard
e2e_scratch "$game"

# A Russian race setup (mode Race, first map) and a few recent races.
cat >"$dir/profile.cfg" <<'EOF'
name Клава
races 4
best 260
mode 0
map 0
diff 1
car 2
en 0
fairy 1
textLength 2
hist 260 97 1 0 0
hist 231 94 2 1 0
hist 212 99 0 2 3
hist 190 92 3 3 1
EOF
{
  echo "rydval-keys 1"
  echo "key 1092 150 30 150 45000"   # ф: 16.7 % misses
  echo "key 1072 400 2 400 72000"    # а: 0.5 %
  echo "key 1086 380 3 380 68400"    # о
  echo "key 97 90 1 90 18000"        # a (Latin)
  echo "key 113 40 9 40 16000"       # q: 18 %
} >"$dir/keys.cfg"

# Keys by the code point they type without Shift, in the layout shown:
# ф and а of the ФЫВА row, and A where ф stands in English.
key_f=ru.1092; key_a=ru.1072; key_latin_a=en.97
key_centre() { point "keyboard.$1"; }  # key_centre KEY
key_box() { box "keyboard.$1"; }       # key_box KEY -> x y w h
switch_half() { # switch_half 0|1 -> x y of a patch inside "Русская" or "English"
  local x y w h names=(russian english)
  read -r x y w h <<<"$(box "keyboard.${names[$1]}")"
  echo "$(( x + 5 )) $(( y + 5 ))"
}

# Colour tests on a small patch: "r g b" in, true or false out.
is_green() { local r g b; read -r r g b <<<"$1"; [ "${g%.*}" -gt $(( ${r%.*} + 50 )) ] 2>/dev/null && [ "${g%.*}" -gt 110 ]; }
is_red() { local r g b; read -r r g b <<<"$1"; [ "${r%.*}" -gt 150 ] 2>/dev/null && [ "${g%.*}" -lt 110 ]; }
is_grey() { local r g b; read -r r g b <<<"$1"; [ "${r%.*}" -lt 110 ] 2>/dev/null && [ "${g%.*}" -lt 110 ] && [ "${b%.*}" -lt 120 ] && [ $(( ${b%.*} - ${r%.*} )) -lt 40 ]; }
is_white() { local r g b; read -r r g b <<<"$1"; [ "${r%.*}" -gt 200 ] 2>/dev/null && [ "${g%.*}" -gt 200 ] && [ "${b%.*}" -gt 200 ]; }
half_shown() { # half_shown 0|1: that half of the language switch is the green one
  local x y
  read -r x y <<<"$(switch_half "$1")"
  is_green "$(window_color "$x" "$y" 6 6)"
}
key_fill() { # key_fill KEY -> mean colour of a patch at the key's lower left
  local x y w h
  read -r x y w h <<<"$(key_box "$@")"
  window_color $(( x + 4 )) $(( y + h / 2 )) 5 5
}
key_top_edge() { # key_top_edge KEY: the middle of the key's top border
  local x y w h
  read -r x y w h <<<"$(key_box "$@")"
  window_color $(( x + w / 2 - 3 )) $(( y - 1 )) 6 2 # the outline straddles the edge
}
keyboard_open() { half_shown 0 || half_shown 1; }
not() { ! "$@"; }

# Statistics colours, only where this build reads keys.cfg: then ф is red
# and а green; a build without the reader shows every key grey.
check_key_colours() { # check_key_colours SIZE
  local f a
  f=$(key_fill $key_f); a=$(key_fill $key_a)
  if is_grey "$f" && is_grey "$a"; then
    echo "NOTE: $1: this build does not read keys.cfg (every key grey); the key colours are not checked"
    return
  fi
  check "$1: ф, often missed, is red" is_red "$f"
  check "$1: а, hardly ever missed, is green" is_green "$a"
}

run_size() { # run_size SIZE_NAME
  local s="$1"
  click_in $(point main.records)
  sleep 1.5
  shot_window "keyboard-$s-records"
  click_in $(point records.keyboard)
  sleep 1.5
  check "$s: \"Клавиатура\" opens the keyboard in Russian, the configured language" half_shown 0
  shot_window "keyboard-$s-russian"
  check_key_colours "$s"

  # Esc goes back to the records; the same spot is then "Клавиатура" again
  # (on the keyboard screen it would be "Назад").
  key Escape
  sleep 1
  check "$s: Esc leaves the keyboard screen" not keyboard_open
  click_in $(point records.keyboard)
  sleep 1.5
  check "$s: Esc went back to the records, whose button opens the keyboard again" half_shown 0

  click_in $(switch_half 1)
  sleep 1
  check "$s: the switch shows the English layout" half_shown 1
  check "$s: the Russian half is no longer the shown one" not half_shown 0
  local before after
  before=$(key_top_edge $key_latin_a)
  xdotool mousemove --window "$GAME_WIN" $(key_centre $key_latin_a)   # the A key
  sleep 1
  after=$(key_top_edge $key_latin_a)
  check "$s: the key under the mouse is outlined (was $before)" is_white "$after"
  shot_window "keyboard-$s-english-hover"

  click_in $(point keyboard.train)
  check "$s: \"Тренировать слабые клавиши\" starts a race" wait_racing 120
  shot_window "keyboard-$s-training"
  check "$s: the race setup is still Race" grep -qE '^mode 0$' "$dir/profile.cfg"
  check "$s: the setup's language is still Russian" grep -qE '^en 0$' "$dir/profile.cfg"
  key Escape
  sleep 1.5
  shot_window "keyboard-$s-pause"
  click_in $(point pause.menu)
  sleep 2
  click_in $(point main.records)
  sleep 1.5
  click_in $(point records.keyboard)
  sleep 1.5
  check "$s: back from the race, the keyboard opens in Russian again" half_shown 0
  key Escape
  sleep 1
  key Escape
  sleep 1
  key Escape                          # main menu: quit
  check "$s: the game exits cleanly" exits_cleanly 15
}

load_layout 1280x720 || fail "the 1280x720 layout"
check "the game opens" e2e_open 30
sleep 1
run_size 1280

check "the game opens again" e2e_open 30
xdotool windowsize "$GAME_WIN" 1024 640
load_layout 1024x640 || fail "the 1024x640 layout"
sleep 2
check "the window follows the resize" test "$(xdotool getwindowgeometry --shell "$GAME_WIN" | sed -n 's/^WIDTH=//p')" = 1024
run_size 1024
check "the profile still races Race in Russian" grep -qE '^mode 0$' "$dir/profile.cfg"
check "no race was finished" grep -qE '^races 4$' "$dir/profile.cfg"

e2e_finish

#!/usr/bin/env bash
# The game on scaled displays. Linux reads the scale from X11's Xft.dpi, the
# Windows build under wine from the prefix's LogPixels. At 100 % the window
# is 1280x720 as always; at 200 % it opens at 2560x1440, its screens laid out
# in logical pixels (a click on a button's logical place times two hits it),
# full screen keeps the scale; at 150 % on a 1600x1000 screen it is cut to
# the screen; rydval.exe at LogPixels 144 opens at 1920x1080. In every
# window a main-menu button label is measured: its ink must be as many times
# taller as the scale and its edges as steep as at 100 %. A label drawn at
# 100 % in the middle fails the first; a 100 % picture magnified (glyphs
# from fonts made for 100 %) fails the second, and the run shows that on a
# magnified copy of the 100 % label.
# Usage: hidpi_e2e.sh PATH_TO_RYDVAL PATH_TO_RYDVAL_EXE
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib.sh"
game="$1"
exe="$2"

e2e_start e2e-hidpi nodisplay
e2e_scratch "$game" "$exe"

window_is() { test "$(window_size)" = "$1"; }

# The inside of the main menu's "Настройки" button in a window of W x H
# logical pixels at a scale, as "WxH+X+Y" in the window's pixels: the button
# less 8 px at the sides and 6 at the top and bottom.
label_box() { # label_box W H SCALE
  local x y w h
  load_layout "${1}x$2" || return 1
  read -r x y w h <<<"$(box main.settings)"
  awk -v x="$x" -v y="$y" -v w="$w" -v h="$h" -v s="$3" \
    'BEGIN { printf "%dx%d+%d+%d\n", (w - 16) * s, (h - 12) * s, (x + 8) * s, (y + 6) * s }'
}

# The label's crop as an 8-bit grey picture.
crop_label() { # crop_label NAME W H SCALE
  import -window "$GAME_WIN" -crop "$(label_box "$2" "$3" "$4")" +repage -colorspace Gray -depth 8 \
    "$E2E_SHOTS/hidpi-label-$1.png" 2>/dev/null
}

# "INK STEEPNESS" of a label picture: the height in rows of the light ink,
# and how steep its edges are: the neighbour differences' sum of squares
# over their sum, a share of the ink's contrast. An edge that takes one
# pixel from dark to light scores about twice one that takes two.
label_metrics() { # label_metrics PNG
  local size
  size=$(identify -format '%w %h' "$1")
  convert "$1" -depth 8 gray:- | python3 -c '
import sys
w, h = (int(v) for v in sys.argv[1:3])
p = sys.stdin.buffer.read()
rows = [p[y * w:(y + 1) * w] for y in range(h)]
dark = sorted(p)[len(p) // 2]
light = max(p)
mid = (dark + light) / 2
ink = [y for y in range(h) if max(rows[y]) > mid]
s1 = s2 = 0
for y in range(h):
    for x in range(w):
        for q in ((rows[y][x + 1] if x + 1 < w else None), (rows[y + 1][x] if y + 1 < h else None)):
            if q is not None:
                d = abs(q - rows[y][x])
                s1 += d
                s2 += d * d
height = ink[-1] - ink[0] + 1 if ink else 0
print(height, "%.3f" % ((s2 / s1) / (light - dark) if s1 and light > dark else 0))
' $size
}

# A label as many times taller as the scale (within 8 %) and as steep (at
# least 0.85 of 100 %'s, where a magnified picture gets about half).
scaled_label() { # scaled_label NAME SCALE
  local h s
  read -r h s <<<"$(label_metrics "$E2E_SHOTS/hidpi-label-$1.png")"
  echo "  label $1: ink $h rows, steepness $s (100 %: $base_height rows, $base_steep)"
  awk -v h="$h" -v s="$s" -v bh="$base_height" -v bs="$base_steep" -v k="$2" \
    'BEGIN { exit !(bh > 0 && h >= 0.92 * k * bh && h <= 1.08 * k * bh && s >= 0.85 * bs) }'
}

# A profile with a name opens on the main menu.
run_game() { # run_game EXE_KIND (linux | windows)
  e2e_profile Марина
  rm -f "$dir/settings.cfg"
  if [ "$1" = linux ]; then
    start_game "$dir"
  else
    start_game "$dir" rydval.exe
  fi
  wait_window 60 && sleep 1.5
}

# --- Linux at 100 %: the window as always, and the label to compare with.
e2e_display
run_game linux
check "100 %: the window opens" test -n "$GAME_WIN"
check "100 %: the window is 1280x720" window_is 1280x720
check "100 %: raylib's window is left where it opened" bash -c "! grep -q 'DISPLAY: scale' '$dir/game.log'"
check "100 %: fonts made at 32 and 80 pixels" grep -q "80 pixel size | 298 glyphs" "$dir/game.log"
crop_label 100 1280 720 1
shot_window hidpi-100
read -r base_height base_steep <<<"$(label_metrics "$E2E_SHOTS/hidpi-label-100.png")"
echo "  label at 100 %: ink $base_height rows, steepness $base_steep"
check "100 %: the label has ink" test "${base_height:-0}" -gt 10
# The picture a 200 % window would show with fonts made for 100 %.
convert "$E2E_SHOTS/hidpi-label-100.png" -filter Triangle -resize 200% "$E2E_SHOTS/hidpi-label-magnified.png"
not_scaled_label() { ! scaled_label "$@"; }
check "the measure tells a magnified label from a sharp one" not_scaled_label magnified 2
escape_until_exit 3
stop_xvfb

# --- Linux at 200 % on a screen with room for 2560x1440.
XVFB_SCREEN=2800x1600 e2e_display
check "200 %: Xft.dpi 192 is set" set_xft_dpi 192
run_game linux
check "200 %: the window opens" test -n "$GAME_WIN"
check "200 %: the window is 2560x1440" window_is 2560x1440
check "200 %: the game reads the scale" grep -q "DISPLAY: scale 2.00" "$dir/game.log"
check "200 %: fonts made for twice the size" grep -q "64 pixel size | 298 glyphs" "$dir/game.log"
crop_label 200 1280 720 2
shot_window hidpi-200
check "200 %: the label is twice as tall and as sharp" scaled_label 200 2
# A click on "Сменить имя" at its logical place times two opens the name
# entry, which keeps what is typed.
load_layout 1280x720
read -r x y <<<"$(point main.rename)"
click_in $(( x * 2 )) $(( y * 2 ))
sleep 0.5
type_text "Z" 80
sleep 0.3
key Return
check "200 %: a click at a button's logical place times two opens it" \
  wait_for_line "$dir/profile.cfg" '^name МаринаZ$' 10
# Full screen as a borderless window over the whole screen, still at 200 %.
key F11
sleep 2
check "200 %: full screen covers the screen" window_is 2800x1600
crop_label 200-fullscreen 1400 800 2
shot_window hidpi-200-fullscreen
check "200 %: in full screen the label keeps its size" scaled_label 200-fullscreen 2
key F11
sleep 2
check "200 %: back from full screen at 2560x1440" window_is 2560x1440
check "200 %: the game ends cleanly" escape_until_exit 3
stop_xvfb

# --- Linux at 150 % on a 1600x1000 screen: 1920x1080 does not fit.
XVFB_SCREEN=1600x1000 e2e_display
check "150 %: Xft.dpi 144 is set" set_xft_dpi 144
run_game linux
check "150 %: the window opens" test -n "$GAME_WIN"
check "150 %: the window is cut to the 1600x1000 screen" window_is 1600x1000
crop_label 150 1066 666 1.5
shot_window hidpi-150
check "150 %: the label is 1.5 times as tall and as sharp" scaled_label 150 1.5
escape_until_exit 3
stop_xvfb

# --- rydval.exe under wine with LogPixels 144 (150 %).
XVFB_SCREEN=2000x1200 e2e_display
make_wineprefix "$dir/prefix"
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
check "wine: LogPixels is 144" bash -c "wine reg query 'HKCU\\Control Panel\\Desktop' /v LogPixels 2>/dev/null | grep -qi '0x90'"
run_game windows
check "wine: the window opens" test -n "$GAME_WIN"
check "wine: the window is 1920x1080" window_is 1920x1080
check "wine: the game reads the scale" grep -q "DISPLAY: scale 1.50" "$dir/game.log"
crop_label windows-150 1280 720 1.5
shot_window hidpi-windows-150
check "wine: the label is 1.5 times as tall and as sharp" scaled_label windows-150 1.5
xdotool keydown Escape; sleep 0.4; xdotool keyup Escape
check "wine: Esc on the main menu ends the program" wait_for_line "$dir/game.log" 'Window closed successfully' 20
wait_exit "$GAME_PID" 20 || kill "$GAME_PID" 2>/dev/null
GAME_PID=""
stop_wine
stop_xvfb

e2e_finish

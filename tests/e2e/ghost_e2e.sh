#!/usr/bin/env bash
# The ghost of the record, raced the way a player races: a first race on a
# map stores the run in ghosts.cfg and shows no ghost; a second race against
# that run made twice as fast shows the ghost car and a red "Рекорд: +x.x с"
# line; a third, in a 1024x640 window against the run made slower, shows a
# green line and "Рекорд побит!" and replaces the stored run. settings.cfg keeps its five
# lines; the option lives in extras.cfg.
# Usage: ghost_e2e.sh PATH_TO_RYDVAL
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib.sh"
game="$1"

tale="$first_tale"

e2e_start e2e-ghost
e2e_scratch "$game"
e2e_profile Тест 'map 0'

# Pixels of a window rectangle whose colour passes an ImageMagick -fx test.
count_pixels() { # count_pixels X Y W H FX
  import -window "$GAME_WIN" -crop "${3}x${4}+${1}+${2}" +repage png:- 2>/dev/null |
    convert - -fx "$5 ? 1 : 0" -format '%[fx:round(mean*w*h)]' info: 2>/dev/null
}
# The delta line's box in the current window (the race races the Race mode).
ghost_line() { load_layout "$(window_size)" && box race.ghost_line; }
red_text() { # the delta line's red: behind the ghost
  [ "$(count_pixels $(ghost_line) 'r>0.85 && g<0.6 && b<0.6')" -gt 20 ] 2>/dev/null
}
green_text() { # the delta line's green: ahead of the ghost
  [ "$(count_pixels $(ghost_line) 'g>0.8 && r<0.6 && b<0.7')" -gt 20 ] 2>/dev/null
}
stored_speed() {
  sed -n 's/^speed //p' "$dir/ghosts.cfg" 2>/dev/null | head -n 1
}

# One race from the main menu: the countdown, the text typed in two halves
# with a screenshot between, the finish; leaves the game on the results view.
race_through() { # race_through PREFIX DELAY_MS RACES_AFTER
  local prefix="$1" delay="$2" races="$3"
  start_race_from_menu "$prefix"
  local half=$(( ${#tale} / 2 ))
  type_text "${tale:0:$half}" "$delay"
  shot_window "$prefix-midrace"
  LINE_RED=no; LINE_GREEN=no
  red_text && LINE_RED=yes
  green_text && LINE_GREEN=yes
  type_text "${tale:$half}" "$delay"
  wait_for_line "$dir/profile.cfg" "^races $races\$" 30 || fail "$prefix: the finish is recorded"
  # "Рекорд побит!" stands centred under the finish banner, 36 px high,
  # while the banner shows (1.2 s of race time).
  local x y
  load_layout "$(window_size)"
  read -r x y <<<"$(point race.record_line)"
  BEATEN=no
  [ "$(count_pixels $(( x - 132 )) $(( y - 6 )) 264 48 'g>0.8 && r<0.6 && b<0.7')" -gt 50 ] \
    2>/dev/null && BEATEN=yes
  shot_window "$prefix-finish"
}

to_menu() {
  sleep 7               # the results view opens 1.2 s of race time after the finish
  shot_window "$1-results"
  key Escape            # results -> main menu
  sleep 0.5
}

# Stretches the stored run's times by a factor (its speed divided by it),
# so the next race is surely slower or faster than the ghost whatever this
# machine's frame rate makes of the typing.
stretch_ghost() { # stretch_ghost FACTOR
  awk -v k="$1" '
    /^speed / { printf "speed %.2f\n", $2 / k; next }
    /^[0-9.]+ [0-9.]+$/ { printf "%.3f %s\n", $1 * k, $2; next }
    { print }' "$dir/ghosts.cfg" > "$dir/ghosts.new" && mv "$dir/ghosts.new" "$dir/ghosts.cfg"
}

leave_game() { # leave_game PREFIX
  key Escape            # main menu -> exit
  check "$1: the game exits cleanly" exits_cleanly 15
}

if e2e_open 30; then
  # First race: nothing to race against yet.
  race_through ghost-first 70 1
  check "first race: no ghost line" test "$LINE_RED$LINE_GREEN" = nono
  check "first race: ghosts.cfg is written" grep -qx 'rydval-ghosts 1' "$dir/ghosts.cfg"
  check "first race: the run is stored for map 0 with its length" \
    bash -c "grep -qx 'map 0' '$dir/ghosts.cfg' && grep -qx 'length 100' '$dir/ghosts.cfg'"
  check "first race: the run ends at the whole text" grep -qE '^[0-9.]+ 1\.000000$' "$dir/ghosts.cfg"
  to_menu ghost-first
  leave_game "first race"
else
  fail "first race: window"
  stop_game
fi

# Second race against the run made twice as fast: the ghost runs ahead,
# the line is red, and the stored run stays.
stretch_ghost 0.5
fast=$(stored_speed)
if e2e_open 30; then
  race_through ghost-slower 70 2
  check "slower race: the line is red (behind the ghost)" test "$LINE_RED" = yes
  check "slower race: no \"Рекорд побит!\"" test "$BEATEN" = no
  check "slower race: the stored run stays" test "$(stored_speed)" = "$fast"
  to_menu ghost-slower
  leave_game "slower race"
else
  fail "slower race: window"
  stop_game
fi

# Third race, in the smaller window, against the run made four times as
# slow: the line is green, the run is beaten and replaced.
stretch_ghost 4
slow=$(stored_speed)
if e2e_open 30; then
  xdotool windowsize "$GAME_WIN" 1024 640
  sleep 1.5
  check "the window follows the resize" \
    test "$(xdotool getwindowgeometry --shell "$GAME_WIN" | sed -n 's/^WIDTH=//p')" = 1024
  race_through ghost-faster-1024 70 3
  check "faster race: the line is green (ahead of the ghost)" test "$LINE_GREEN" = yes
  check "faster race: \"Рекорд побит!\" under the finish banner" test "$BEATEN" = yes
  check "faster race: the stored run is replaced by a faster one" \
    awk -v a="$(stored_speed)" -v b="$slow" 'BEGIN { exit !(a + 0 > b + 0) }'
  to_menu ghost-faster-1024
  leave_game "faster race"
else
  fail "faster race: window"
  stop_game
fi
check "settings.cfg keeps its five lines" test "$(grep -c . "$dir/settings.cfg")" = 5
check "extras.cfg holds the ghost option" grep -qx 'ghost 1' "$dir/extras.cfg"
check "profile.cfg has no ghost data" bash -c "! grep -q ghost '$dir/profile.cfg'"

# With the option off (extras.cfg), a race on the same map shows no ghost line.
printf 'ghost 0\n' > "$dir/extras.cfg"
if e2e_open 30; then
  race_through ghost-off 70 4
  check "option off: no ghost line" test "$LINE_RED$LINE_GREEN" = nono
  to_menu ghost-off
  key Escape
  check "option off: the game exits cleanly" exits_cleanly 15
  check "option off: extras.cfg keeps it off" grep -qx 'ghost 0' "$dir/extras.cfg"
else
  fail "option off: window"
  stop_game
fi

e2e_finish

#!/usr/bin/env bash
# A whole single-player race on each map, typed the way a player types:
# the countdown, the text typed key by key, the finish banner, the results,
# and the profile recording the race. A second race with wrong keys checks
# the error count and the accuracy; a third is ended by closing the window.
# Usage: race_e2e.sh PATH_TO_RYDVAL
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib.sh"
game="$1"

tale="$first_tale"
maps=(green desert snow city)

e2e_start e2e-race
e2e_scratch "$game"

race_once() { # race_once MAP_INDEX PREFIX TEXT_TO_TYPE
  local map="$1" prefix="$2" typed="$3"
  e2e_open 30 || { fail "$prefix: window"; stop_game; return; }
  start_race_from_menu "$prefix"
  local half=$(( ${#typed} / 2 ))
  type_text "${typed:0:$half}" 70
  shot_window "$prefix-midrace"
  type_text "${typed:$half}" 70
  wait_for_line "$dir/profile.cfg" '^races [1-9]' 30 || fail "$prefix: the finish is recorded"
  shot_window "$prefix-finish"
  sleep 8               # the results view opens 1.2 s of race time after the finish
  shot_window "$prefix-results"
  key Escape            # results -> main menu
  sleep 0.5
  key Escape            # main menu -> exit
  check "$prefix: the game exits cleanly" exits_cleanly 15
}

for m in 0 1 2 3; do
  e2e_profile Тест "map $m"
  rm -f "$dir/settings.cfg"
  race_once "$m" "race-${maps[$m]}" "$tale"
  check "${maps[$m]}: the race is recorded" grep -q '^races 1$' "$dir/profile.cfg"
  check "${maps[$m]}: history line with 100% accuracy on this map" \
    grep -qE "^hist [0-9]+ 100 [1-4] $m 0$" "$dir/profile.cfg"
  best=$(sed -n 's/^best //p' "$dir/profile.cfg")
  check "${maps[$m]}: a best speed was stored" test "${best:-0}" -gt 0
  check "${maps[$m]}: the map best is the race's speed" grep -q "^bestmap $m ${best:-none}$" "$dir/profile.cfg"
done

# Two wrong keys before the first letter: 100 characters, 2 errors -> 98 %.
e2e_profile Тест 'map 0'
race_once 0 "race-errors" "жж$tale"
check "wrong keys count as errors: accuracy 98" grep -qE '^hist [0-9]+ 98 [1-4] 0 0$' "$dir/profile.cfg"

# A file the game wrote to the end: ends in a line end, and its lines match
# the patterns given (separated by ";"), one by one, none missing or extra.
file_whole() { # file_whole FILE PATTERNS
  [ -s "$1" ] && [ "$(tail -c 1 "$1" | od -An -tx1 | tr -d ' ')" = 0a ] &&
    awk -v want="$2" 'BEGIN { n = split(want, w, ";") }
      { if (NR > n || $0 !~ ("^" w[NR] "$")) { bad = 1; exit } }
      END { exit bad || NR != n }' "$1"
}
settings_lines='sound [01];volume [0-9]+[.][0-9]+;fullscreen [01];showFps [01];camera [0-2]'
# A profile without races: no history lines, every best 0.
profile_lines='name Тест;races 0;wins 0;best 0;chars 0;time 0[.]00;mode [0-3];map 0;diff [0-2];car [0-9]+;en [01]'
profile_lines+=';fairy [0-4];textLength [0-4];bestmap 0 0;bestmap 1 0;bestmap 2 0;bestmap 3 0'
profile_lines+=';bestmode 0 0;bestmode 1 0;bestmode 2 0;bestmode 3 0'

# Closing the window in the middle of a race: the game leaves through its
# ordinary exit (status 0), writes both files whole and records nothing of
# the race; a clean start and exit afterwards writes the same bytes back.
e2e_profile Тест 'map 0'
if e2e_open 30; then
  key Return            # main menu -> new race setup
  sleep 0.5
  key Return            # start: the countdown begins
  wait_racing 120 || fail "close mid-race: the countdown ends"
  type_text "${tale:0:30}" 70
  shot_window "race-close-midrace"
  # Starting the race stored the configuration; only the exit may write now.
  rm -f "$dir/profile.cfg" "$dir/settings.cfg"
  check "close mid-race: the close request is sent" close_window "$GAME_WIN"
  check "close mid-race: the game exits on its own, with status 0" exits_cleanly 20
  check "close mid-race: settings.cfg is written whole" file_whole "$dir/settings.cfg" "$settings_lines"
  check "close mid-race: profile.cfg is written whole, the unfinished race not recorded" \
    file_whole "$dir/profile.cfg" "$profile_lines"
  stop_game
  cp "$dir/settings.cfg" "$dir/settings.closed"
  cp "$dir/profile.cfg" "$dir/profile.closed"
  if e2e_open 30; then
    sleep 1
    key Escape          # main menu -> exit
    check "close mid-race: the next start exits cleanly" exits_cleanly 15
    check "close mid-race: a clean exit writes settings.cfg back unchanged" \
      cmp "$dir/settings.closed" "$dir/settings.cfg"
    check "close mid-race: a clean exit writes profile.cfg back unchanged" \
      cmp "$dir/profile.closed" "$dir/profile.cfg"
  else
    fail "close mid-race: the window opens again"
  fi
  stop_game
else
  fail "close mid-race: window"
  stop_game
fi

e2e_finish

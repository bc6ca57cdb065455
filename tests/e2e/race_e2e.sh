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

start_xvfb || { fail "Xvfb starts"; exit 1; }
dir=$(make_scratch)
cp "$game" "$dir/rydval"

race_once() { # race_once MAP_INDEX PREFIX TEXT_TO_TYPE
  local map="$1" prefix="$2" typed="$3"
  start_game "$dir"
  wait_window 30 || { fail "$prefix: window"; stop_game; return; }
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
  printf 'name Тест\nmap %d\n' "$m" > "$dir/profile.cfg"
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
printf 'name Тест\nmap 0\n' > "$dir/profile.cfg"
race_once 0 "race-errors" "жж$tale"
check "wrong keys count as errors: accuracy 98" grep -qE '^hist [0-9]+ 98 [1-4] 0 0$' "$dir/profile.cfg"

# Closing the window in the middle of a race: the game leaves through its
# ordinary exit, writes both files and records nothing of the race.
printf 'name Тест\nmap 0\n' > "$dir/profile.cfg"
start_game "$dir"
if wait_window 30; then
  key Return            # main menu -> new race setup
  sleep 0.5
  key Return            # start: the countdown begins
  wait_racing 120 || fail "close mid-race: the countdown ends"
  type_text "${tale:0:30}" 70
  shot_window "race-close-midrace"
  # Starting the race stored the configuration; only the exit may write now.
  rm -f "$dir/profile.cfg" "$dir/settings.cfg"
  check "close mid-race: the close request is sent" close_window "$GAME_WIN"
  check "close mid-race: the game exits on its own" wait_exit "$GAME_PID" 20
  check "close mid-race: settings.cfg is written" grep -q '^camera [0-2]$' "$dir/settings.cfg"
  check "close mid-race: profile.cfg is written" grep -q '^name Тест$' "$dir/profile.cfg"
  check "close mid-race: the unfinished race is not recorded" \
    bash -c "grep -q '^races 0$' '$dir/profile.cfg' && ! grep -q '^hist' '$dir/profile.cfg'"
  stop_game
else
  fail "close mid-race: window"
  stop_game
fi

stop_xvfb
rm -rf "$dir"
echo "e2e-race: $E2E_PASSED passed, $E2E_FAILED failed"
[ "$E2E_FAILED" = 0 ]

#!/usr/bin/env bash
# The mistakes review, played at 1280x720 and at 1024x640: a race typed
# with wrong keys, the results' "Разбор ошибок" clicked where it is drawn,
# Enter ignored while the review is open, Esc closing only the review (the
# results still show), then Esc to the menu; keys.cfg written with the
# race's keys.
# Usage: review_e2e.sh PATH_TO_RYDVAL
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib.sh"
game="$1"

tale="$first_tale"

start_xvfb || { fail "Xvfb starts"; exit 1; }
dir=$(make_scratch)
cp "$game" "$dir/rydval"

# Whether the mean colour of a window rectangle is strongly red (the review
# marks a position that drew a wrong key with a red box and red letter).
is_red() { # is_red X Y W H
  local r g b
  read -r r g b <<<"$(window_color "$@")"
  [ "${r%.*}" -gt 70 ] 2>/dev/null && [ "${r%.*}" -gt $(( ${g%.*} + 30 )) ]
}

# Whether a window rectangle is the green of the primary "Ещё раз" button.
is_green() { # is_green X Y W H
  local r g b
  read -r r g b <<<"$(window_color "$@")"
  [ "${g%.*}" -gt 110 ] 2>/dev/null && [ "${g%.*}" -gt $(( ${r%.*} + 50 )) ]
}

not() { ! "$@"; }

review_at() { # review_at WIDTH HEIGHT
  local W="$1" H="$2" tag="review-$1"
  # The results panel: 900 wide, 16 px from the top and bottom, centred.
  local px=$(( (W - 900) / 2 )) ph=$(( H - 32 ))
  local reviewX=$(( W / 2 )) reviewY=$(( 16 + ph - 78 + 28 ))
  local againX=$(( px + 36 + 40 )) againY=$(( 16 + ph - 78 + 10 ))
  # The first character of the review's text box (the 'К' that drew two wrong keys).
  local firstX=$(( px + 36 + 20 )) firstY=$(( 16 + 76 + 14 ))

  printf 'name Тест\nmap 0\n' > "$dir/profile.cfg"
  rm -f "$dir/settings.cfg" "$dir/keys.cfg"
  start_game "$dir"
  wait_window 30 || { fail "$tag: window"; stop_game; return; }
  if [ "$W" != 1280 ]; then
    xdotool windowsize "$GAME_WIN" "$W" "$H"
    sleep 1.5
  fi
  key Return            # main menu -> new race setup
  sleep 0.5
  key Return            # start: the countdown begins
  check "$tag: the countdown ends" wait_racing 120
  # Two wrong keys before the first letter, one where the у of "ушёл" is due.
  type_text "жж${tale:0:8}щ${tale:8}" 70
  check "$tag: the finish is recorded" wait_for_line "$dir/profile.cfg" '^races 1$' 30
  sleep 8               # the results view opens 1.2 s of race time after the finish
  shot_window "$tag-results"
  check "$tag: the results show" is_green "$againX" "$againY" 20 10

  click_in "$reviewX" "$reviewY"
  sleep 1
  shot_window "$tag-open"
  check "$tag: the review marks the first character in red" is_red "$firstX" "$firstY" 8 16
  check "$tag: the review covers the results' buttons" not is_green "$againX" "$againY" 20 10

  key Return            # nothing while the review is open
  sleep 1
  check "$tag: Enter leaves the review open" is_red "$firstX" "$firstY" 8 16

  key Escape            # closes the review only
  sleep 1
  shot_window "$tag-closed"
  check "$tag: Esc closes the review" not is_red "$firstX" "$firstY" 8 16
  check "$tag: the results still show after Esc" is_green "$againX" "$againY" 20 10

  key Escape            # results -> main menu
  sleep 0.5
  key Escape            # main menu -> exit
  check "$tag: the game exits cleanly" exits_cleanly 15

  check "$tag: keys.cfg has its header" bash -c "head -n 1 '$dir/keys.cfg' | grep -qx 'rydval-keys 1'"
  # К (1050): one press, the first of the race so untimed, two wrong keys before it.
  check "$tag: keys.cfg holds К with its two misses" grep -qx 'key 1050 1 2 0 0' "$dir/keys.cfg"
  check "$tag: keys.cfg holds у with its miss" grep -qE '^key 1091 [0-9]+ 1 [0-9]+ [0-9]+$' "$dir/keys.cfg"
  check "$tag: 100 characters and 3 errors: accuracy 97" grep -qE '^hist [0-9]+ 97 [1-4] 0 0$' "$dir/profile.cfg"
}

review_at 1280 720
review_at 1024 640

stop_xvfb
rm -rf "$dir"
echo "e2e-review: $E2E_PASSED passed, $E2E_FAILED failed"
[ "$E2E_FAILED" = 0 ]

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

e2e_start e2e-review
e2e_scratch "$game"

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
  local W="$1" H="$2" tag="review-$1" x y w h
  load_layout "${W}x$H" || { fail "$tag: the layout"; return; }
  local reviewX reviewY againX againY firstX firstY
  read -r reviewX reviewY <<<"$(point results.review)"
  # A patch of "Ещё раз", green while the results show.
  read -r x y w h <<<"$(box results.again)"
  againX=$(( x + 40 )) againY=$(( y + 10 ))
  # The first character of the review's text box (the 'К' that drew two wrong keys).
  read -r x y <<<"$(point review.text_start)"
  firstX=$(( x + 2 )) firstY=$(( y + 4 ))

  e2e_profile Тест 'map 0'
  rm -f "$dir/settings.cfg" "$dir/keys.cfg"
  e2e_open 30 || { fail "$tag: window"; stop_game; return; }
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

e2e_finish

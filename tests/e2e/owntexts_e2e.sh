#!/usr/bin/env bash
# Own texts, raced the way a player races them: a .txt saved in Windows-1251
# put into texts/ while the game runs shows up when the setup screen opens,
# is chosen there as "Мои тексты" and raced to the end, and the profile
# records the race like any other (profile.cfg keeps its keys; the choice
# goes to owntext.cfg). Then files are dropped on the setup screen the way a
# file manager drops them (X11's XDND, by tests/xdnd_drop): a good one is
# copied into texts/ byte for byte and chosen, one without text is not.
# Usage: owntexts_e2e.sh PATH_TO_RYDVAL [PATH_TO_XDND_DROP]
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib.sh"
game="$1"
drop_tool="${2:-$(dirname "$game")/tests/xdnd_drop}"

start_xvfb || { fail "Xvfb starts"; exit 1; }
dir=$(make_scratch)
cp "$game" "$dir/rydval"
printf 'name Тест\nmap 0\n' > "$dir/profile.cfg"

# "Лиса встретила колобка.", a line break and "Конец сказки!" in
# Windows-1251, as Notepad saves it: the race text has a space for the break.
text="Лиса встретила колобка. Конец сказки!"
write_cp1251() { # write_cp1251 FILE
  python3 -c 'import sys; open(sys.argv[1], "wb").write("Лиса встретила колобка.\r\nКонец сказки!\r\n".encode("cp1251"))' "$1"
}

# The setup panel at 1280x720: 820x640 centred, rows from y 126, 52 apart,
# each selector's left arrow 32 px square at x 581.
LANGUAGE_LEFT="597 304"

start_game "$dir"
if wait_window 30; then
  # The folder is made while the game runs: the setup reads it when it opens.
  mkdir -p "$dir/texts"
  write_cp1251 "$dir/texts/Лиса.txt"
  key Return            # main menu -> new race setup
  sleep 0.5
  shot_window owntexts-setup-russian
  # shellcheck disable=SC2086
  click_in $LANGUAGE_LEFT # Russian, one to the left: "Мои тексты"
  sleep 0.5
  shot_window owntexts-setup-chosen
  key Return            # start: the countdown begins
  wait_racing 120 || fail "own text: the countdown ends"
  half=$(( ${#text} / 2 ))
  type_text "${text:0:$half}" 70
  shot_window owntexts-midrace
  type_text "${text:$half}" 70
  wait_for_line "$dir/profile.cfg" '^races 1$' 30 || fail "own text: the finish is recorded"
  check "own text: the race is recorded with its mode and map" grep -qE '^hist [0-9]+ 100 [1-4] 0 0$' "$dir/profile.cfg"
  check "own text: its characters are counted" grep -qx "chars ${#text}" "$dir/profile.cfg"
  check "own text: profile.cfg keeps language 0 and no new keys" \
    bash -c "grep -qx 'en 0' '$dir/profile.cfg' && ! grep -qiE 'own|file|Лиса' '$dir/profile.cfg'"
  check "own text: owntext.cfg holds the choice" \
    test "$(cat "$dir/owntext.cfg" 2>/dev/null)" = "$(printf 'chosen 1\nfile Лиса.txt\nlength 0')"
  check "own text: the run is the map's ghost, at the text's length" grep -qx "length ${#text}" "$dir/ghosts.cfg"
  # The replay names the text by its file: its title field (byte 19 its
  # length in bytes, then the UTF-8) holds "Лиса".
  replay_title() {
    python3 -c 'import glob, sys; b = open(glob.glob(sys.argv[1] + "/replays/*.rydr")[0], "rb").read(); print(b[20:20 + b[19]].decode())' "$dir"
  }
  check "own text: the replay is titled by the file" test "$(replay_title 2>/dev/null)" = "Лиса"
  sleep 7               # the results view opens 1.2 s of race time after the finish
  shot_window owntexts-results
  key Escape            # results -> main menu
  sleep 0.5

  # Dropping files on the setup screen.
  key Return            # main menu -> new race setup
  sleep 0.5
  python3 -c 'import sys; open(sys.argv[1], "wb").write("\ufeffПусть бегут неуклюже\nпешеходы по лужам.\n".encode("utf-8"))' \
    "$dir/home/Песенка.txt"
  printf ' \r\n\t\r\n' > "$dir/home/пустой.txt"
  if [ -x "$drop_tool" ]; then
    check "drop: the window takes a .txt file" "$drop_tool" "$GAME_WIN" 640 360 "$dir/home/Песенка.txt"
    sleep 1
    shot_window owntexts-dropped
    check "drop: the file is copied into texts/ byte for byte" cmp -s "$dir/home/Песенка.txt" "$dir/texts/Песенка.txt"
    "$drop_tool" "$GAME_WIN" 640 360 "$dir/home/пустой.txt" || fail "drop: the window takes the empty file too"
    sleep 1
    shot_window owntexts-drop-failed
    check "drop: a file without text is not copied" test ! -e "$dir/texts/пустой.txt"
    key Escape          # setup -> main menu: the choice is saved
    sleep 0.5
    check "drop: the dropped file is the chosen text" grep -qx 'file Песенка.txt' "$dir/owntext.cfg"
  else
    fail "drop: the drag source $drop_tool is built"
    key Escape
  fi
  key Escape            # main menu -> exit
  check "the game exits cleanly" exits_cleanly 15
else
  fail "window"
  stop_game
fi

stop_xvfb
rm -rf "$dir"
echo "e2e-owntexts: $E2E_PASSED passed, $E2E_FAILED failed"
[ "$E2E_FAILED" = 0 ]

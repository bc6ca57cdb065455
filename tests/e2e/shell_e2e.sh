#!/usr/bin/env bash
# First start, name entry, main menu, F11 and exit, as a player does them.
# Usage: shell_e2e.sh PATH_TO_RYDVAL
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib.sh"
game="$1"

e2e_start e2e-shell
e2e_scratch "$game"

# First start with no files: the name entry screen.
check "game window opens" e2e_open 30
check "no files are written before anything changes" test ! -e "$dir/profile.cfg"
check "fonts load with the whole glyph set" wait_for_line "$dir/game.log" "298 glyphs" 30
check "audio device opens on ALSA's null device" wait_for_line "$dir/game.log" "AUDIO: Device initialized successfully" 30
shot shell-name-entry-empty

# Esc on a first start does nothing.
key Escape
check "Esc on the first start does not leave the name entry" kill -0 "$GAME_PID"

# Typing a name with Cyrillic and Latin letters, then Enter.
type_text "Тёма R2"
sleep 0.5
shot shell-name-entry-typed
key Return
check "Enter saves the name" wait_for_line "$dir/profile.cfg" '^name Тёма R2$' 20
shot shell-main-menu

# F11 writes settings.cfg with full screen on at once.
key F11
check "F11 saves full screen on" wait_for_line "$dir/settings.cfg" '^fullscreen 1$' 20
sleep 1
key F11
check "F11 again saves full screen off" wait_for_line "$dir/settings.cfg" '^fullscreen 0$' 20

# Esc on the main menu exits and rewrites both files.
rm -f "$dir/settings.cfg" "$dir/profile.cfg"
xdotool windowactivate "$GAME_WIN" 2>/dev/null; sleep 0.5
key Escape
check "Esc on the main menu exits" wait_exit "$GAME_PID" 30
check "exit rewrites settings.cfg" test -s "$dir/settings.cfg"
check "exit rewrites profile.cfg" grep -q '^name Тёма R2$' "$dir/profile.cfg"

# A second start with a name opens on the main menu; the name is kept.
e2e_open 30
shot shell-second-start
key Escape
check "a named profile starts on the main menu (Esc exits at once)" wait_exit "$GAME_PID" 30

# A damaged profile never stops the game.
head -c 3000 /dev/urandom > "$dir/profile.cfg"
printf 'camera 9\nvolume abc\n' > "$dir/settings.cfg"
check "a garbage profile still opens the game" e2e_open 30
check "the game keeps running on garbage files" kill -0 "$GAME_PID"
stop_game

e2e_finish

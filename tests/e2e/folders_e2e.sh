#!/usr/bin/env bash
# The game in folders named as players name them (Cyrillic, Chinese, spaces)
# on a system whose code page cannot spell those names (LANG=C.UTF-8; wine
# then uses Windows code page 1252): started from another folder, it finds
# settings.cfg and profile.cfg next to itself, opens on the main menu (so
# Esc ends it at once), and writes both files back there. The Linux build
# and the Windows build under wine.
# Usage: folders_e2e.sh PATH_TO_RYDVAL PATH_TO_RYDVAL_EXE
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib.sh"
game="$1"
exe="$2"
export LANG=C.UTF-8

e2e_start e2e-folders
e2e_scratch
root="$dir"
make_wineprefix "$root/prefix"

folders=("Игры/Rydval" "游戏 目录" "My Games/Rydval 1")
for kind in linux windows; do
  for name in "${folders[@]}"; do
    dir="$root/$kind/$name"
    mkdir -p "$dir"
    printf 'name Папка\nraces 7\nbest 321\n' >"$dir/profile.cfg"
    printf 'sound 0\nvolume 0.5\nfullscreen 0\nshowFps 1\ncamera 2\n' >"$dir/settings.cfg"
    if [ "$kind" = linux ]; then
      cp "$game" "$dir/rydval"
      (cd "$root" && HOME="$root/home" exec "$dir/rydval" >"$root/game.log" 2>&1) &
    else
      cp "$exe" "$dir/rydval.exe"
      (cd "$root" && exec wine "$dir/rydval.exe" >"$root/game.log" 2>&1) &
    fi
    GAME_PID=$!
    what="$kind build in \"$name\""
    check "$what: the window opens" wait_window 60
    shot "folders-$kind-$(echo "$name" | tr -c 'A-Za-z0-9\n' '_' | head -c 12)"
    # Esc ends the game on the main menu; on the name entry it would do
    # nothing, however often pressed (again if a slow first frame missed it).
    check "$what: opens on the main menu, so the profile was read" escape_until_exit 3
    # The game rewrites both files on exit, in its own format.
    check "$what: the profile is written back next to the program" grep -qE $'^bestmode 3 0\r?$' "$dir/profile.cfg"
    check "$what: with the name and counters it read" \
      test "$(grep -cE $'^(name Папка|races 7|best 321)\r?$' "$dir/profile.cfg")" = 3
    check "$what: settings were read and written back" \
      test "$(grep -cE $'^(volume 0.500000|showFps 1|camera 2)\r?$' "$dir/settings.cfg")" = 3
    check "$what: no temporary file is left" test -z "$(ls "$dir" | grep '\.tmp$')"
    stop_game
  done
done

e2e_finish

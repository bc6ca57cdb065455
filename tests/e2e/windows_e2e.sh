#!/usr/bin/env bash
# The Windows build under wine: it needs no DLL beyond Windows' own, starts,
# shows the name entry with Cyrillic glyphs from a TrueType font in the
# Windows fonts folder, and on exit has written both files next to itself.
# Usage: windows_e2e.sh PATH_TO_RYDVAL_EXE
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib.sh"
exe="$1"

dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/.*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
echo "rydval.exe imports: $dlls"
foreign=$(echo "$dlls" | tr ' ' '\n' | grep -E 'libstdc|libgcc|winpthread|raylib|glfw|\.dll' |
  grep -vE '^(kernel32|user32|gdi32|shell32|winmm|msvcrt|ws2_32|iphlpapi|opengl32|advapi32|ole32|comdlg32|imm32|version|setupapi|ucrtbase)\.dll$')
check "rydval.exe needs no DLL beyond Windows' own" test -z "$foreign"

e2e_start e2e-windows
e2e_scratch "$exe"
# A Windows machine has Arial with Cyrillic; the scratch prefix gets DejaVu in its place.
make_wineprefix "$dir/prefix"

start_game "$dir" rydval.exe
check "rydval.exe opens its window under wine" wait_window 60
# The fonts folder comes from the system (wine names it C:\windows).
check "the UI font comes from the Windows fonts folder" wait_for_line "$dir/game.log" "UI font file [Cc]:/[Ww]indows/[Ff]onts/arial.ttf" 60
glyph_lines() { test "$(grep -c '298 glyphs' "$dir/game.log")" = 2; }
check "both font sizes have all 298 glyphs" wait_until 60 glyph_lines
# The Cyrillic prompt shows the font's glyphs; the name itself is typed in
# Latin letters, which wine reads from the standard keys of the keymap.
type_text "Win" 80
sleep 0.5
shot windows-name-entry
key Return
# Windows writes the text files with CRLF line ends.
check "the name is saved next to the exe" wait_for_line "$dir/profile.cfg" $'^name Win\r?$' 20
sleep 1
xdotool keydown Escape; sleep 0.3; xdotool keyup Escape
check "Esc on the main menu ends the program" wait_for_line "$dir/game.log" 'Window closed successfully' 20
check "settings.cfg written on exit" test -s "$dir/settings.cfg"
check "profile.cfg written on exit" grep -q '^races 0' "$dir/profile.cfg"
wait_exit "$GAME_PID" 20 || kill "$GAME_PID" 2>/dev/null
e2e_finish

#!/usr/bin/env bash
# A machine whose graphics driver has no OpenGL 3.3: Mesa is told to offer
# only 2.1 (MESA_GL_VERSION_OVERRIDE), so the window's context really cannot
# be created, under X for the Linux build and through wine's WGL for the
# Windows build. The game must not vanish: it says in Russian what is missing
# and what to do (a message box on Windows, stderr on Linux), logs the
# reason, writes no files and exits with status 1.
# Usage: no_opengl_e2e.sh PATH_TO_RYDVAL PATH_TO_RYDVAL_EXE
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib.sh"
game="$1"
exe="$2"
advice="Установите или обновите драйвер видеокарты"

e2e_start e2e-no-opengl
e2e_scratch "$game" "$exe"
export MESA_GL_VERSION_OVERRIDE=2.1

# Linux: the text on stderr, the reason in the log.
(cd "$dir" && HOME="$dir/home" exec ./rydval >"$dir/linux.log" 2>"$dir/linux.err")
status=$?
check "Linux: exits with status 1 instead of crashing" test "$status" = 1
check "Linux: stderr says what to do" grep -q "$advice" "$dir/linux.err"
check "Linux: stderr names the missing OpenGL 3.3" grep -q "OpenGL 3.3" "$dir/linux.err"
check "Linux: the log gives the reason" grep -q "ERROR: STARTUP: no OpenGL 3.3 context (GLX: " "$dir/linux.log"
check "Linux: no files are written" test ! -e "$dir/profile.cfg" -a ! -e "$dir/settings.cfg"

# Windows under wine: a message box that waits for the player.
make_wineprefix "$dir/prefix"
start_game "$dir" rydval.exe windows.log
box=""
for i in $(seq 1 600); do
  box=$(xdotool search --name 'игра не запустилась' 2>/dev/null | head -n 1)
  [ -n "$box" ] && break
  sleep 0.1
done
check "Windows: a message box opens" test -n "$box"
sleep 1
shot no-opengl-windows-box
check "Windows: the program waits while the box is open" kill -0 "$GAME_PID"
check "Windows: the log gives the reason" grep -q "ERROR: STARTUP: no OpenGL 3.3 context (WGL: " "$dir/windows.log"
check "Windows: the box's text is also on stderr" grep -q "$advice" "$dir/windows.log"
# Xvfb has no window manager, so the box gets the keyboard only when it is
# given the focus; a Return sent before wine has mapped it for input is lost.
# Up to three presses, each given the focus first and 10 s to end the game.
closed=false
for try in 1 2 3; do
  xdotool windowactivate "$box" 2>/dev/null || xdotool windowfocus "$box" 2>/dev/null
  key Return
  if wait_exit "$GAME_PID" 10; then closed=true; break; fi
  shot "no-opengl-windows-box-after-return-$try"
done
check "Windows: OK closes the box and ends the program" $closed
# A game still running after that is stopped, so the wait below cannot hang.
$closed || kill "$GAME_PID" 2>/dev/null
wait "$GAME_PID" 2>/dev/null
status=$?
check "Windows: exit status 1" test "$status" = 1
check "Windows: no files are written" test ! -e "$dir/profile.cfg" -a ! -e "$dir/settings.cfg"
GAME_PID=""

e2e_finish

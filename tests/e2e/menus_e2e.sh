#!/usr/bin/env bash
# The game from a first start to the records, as a new player goes through
# it: name, main menu, new-race setup (mode, map, colour and language chosen
# with the mouse), a race with a pause and the settings opened from it, the
# results, the records; then a restart keeps everything chosen. Screenshots
# of every screen at 1280x720 and at 1024x640.
# Usage: menus_e2e.sh PATH_TO_RYDVAL
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib.sh"
game="$1"
tale="Колобок ушёл от бабушки и деда. В лесу его нашла лиса. Она хвалила песню и обманом схватила беглеца."

start_xvfb || { fail "Xvfb starts"; exit 1; }
dir=$(make_scratch)
cp "$game" "$dir/rydval"
trap 'stop_game; stop_xvfb; rm -rf "$dir"' EXIT

# Layout helpers for a W x H window (the same rules the screens use).
W=1280; H=720
menu_button() { # centre of main-menu button k
  local bx=$(( W * 8 / 100 > 40 ? W * 8 / 100 : 40 ))
  echo "$(( bx + 170 )) $(( H * 31 / 100 + 66 * $1 + 31 ))"
}
setup_arrow() { # centre of the left (-1) or right (+1) arrow of setup row i
  local px=$(( (W - 820) / 2 )) ph=$(( H - 32 < 640 ? H - 32 : 640 ))
  local py=$(( (H - ph) / 2 )) w=740
  local x=$(( px + 40 )) y=$(( py + 86 + 52 * $1 ))
  local vx=$(( x + w * 42 / 100 )) vw=$(( w * 58 / 100 - 10 ))
  if [ "$2" -lt 0 ]; then echo "$(( vx + 16 )) $(( y + 22 ))"; else echo "$(( vx + vw - 16 )) $(( y + 22 ))"; fi
}
setup_swatch() { # centre of colour swatch i
  local px=$(( (W - 820) / 2 )) ph=$(( H - 32 < 640 ? H - 32 : 640 ))
  local py=$(( (H - ph) / 2 )) w=740
  local x=$(( px + 40 )) top=$(( py + 86 + 312 ))
  local pitch100=$(( (w * 58 - 1000) / 9 ))
  echo "$(( x + w * 42 / 100 + 4 + ($1 * pitch100 + (pitch100 - 800) / 2) / 100 )) $(( top + 32 ))"
}

# --- First start: name entry.
start_game "$dir"
check "first start opens the window" wait_window 30
shot_window menus-1280-name-entry
type_text "Новичок" 80
key Return
check "the name is saved" wait_for_line "$dir/profile.cfg" '^name Новичок$' 10
sleep 1
shot_window menus-1280-main-menu

# --- Main menu -> "Играть одному" with the mouse.
click_in $(menu_button 0)
sleep 1.5
shot_window menus-1280-setup
click_in $(setup_arrow 0 -1)      # Гонка -> Тренировка
click_in $(setup_arrow 1 1)       # Зелёная долина -> Пустыня
click_in $(setup_swatch 1)        # blue car
click_in $(setup_arrow 3 1)       # Русский -> Английский: the tale rows give way to a note
sleep 1
shot_window menus-1280-setup-english
click_in $(setup_arrow 3 -1)      # back to Russian: the tale rows return
sleep 1
shot_window menus-1280-setup-chosen
key Return                        # start
sleep 1.5
check "the chosen setup is stored when the race starts" \
  grep -qE '^mode 3$' "$dir/profile.cfg"
check "the chosen map is stored" grep -qE '^map 1$' "$dir/profile.cfg"
check "the chosen car colour is stored" grep -qE '^car 1$' "$dir/profile.cfg"
check "the language is Russian again" grep -qE '^en 0$' "$dir/profile.cfg"

# --- The race, with the pause menu and the settings opened from it.
check "the countdown ends" wait_racing 120
key Escape
sleep 1.5
shot_window menus-1280-pause
pause_x=$(( W / 2 )); pause_y=$(( (H - 430) / 2 + 248 + 30 ))
click_in $pause_x $pause_y          # "Настройки"
sleep 1.5
shot_window menus-1280-settings-from-race
key Escape                          # back to the paused race
sleep 1
key Escape                          # resume
sleep 1
type_text "$tale" 70
check "the training race is recorded" wait_for_line "$dir/profile.cfg" '^races 1$' 30
check "training stores place 0 on the Desert" grep -qE '^hist [0-9]+ 100 0 1 3$' "$dir/profile.cfg"
sleep 8
shot_window menus-1280-results
key Escape                          # results -> main menu ("В меню")
sleep 1.5
click_in $(menu_button 2)           # "Рекорды"
sleep 1.5
shot_window menus-1280-records
key Escape
sleep 1
click_in $(menu_button 3)           # "Настройки"
sleep 1.5
shot_window menus-1280-settings
key Escape
sleep 1
click_in $(menu_button 4)           # "Как играть"
sleep 1.5
shot_window menus-1280-how-to-play
key Escape
sleep 1
click_in $(menu_button 1)           # "По локальной сети"
sleep 1.5
shot_window menus-1280-lan-menu
key Escape
sleep 1
key Escape                          # quit
check "the game exits from the main menu" wait_exit "$GAME_PID" 15

# --- Restart: everything chosen is still there; the same screens at 1024x640.
start_game "$dir"
check "the restarted game opens" wait_window 30
xdotool windowsize "$GAME_WIN" 1024 640
W=1024; H=640
sleep 2
shot_window menus-1024-main-menu
check "the window follows the resize" test "$(xdotool getwindowgeometry --shell "$GAME_WIN" | sed -n 's/^WIDTH=//p')" = 1024
click_in $(menu_button 0)
sleep 1.5
shot_window menus-1024-setup
key Escape
sleep 1
for k in 1 2 3 4; do
  click_in $(menu_button $k)
  sleep 1.5
  shot_window "menus-1024-screen-$k"
  key Escape
  sleep 1
done
click_in $(menu_button 5)           # "Выход"
check "the exit button ends the game" wait_exit "$GAME_PID" 15
check "the profile kept the race" grep -q '^races 1$' "$dir/profile.cfg"
check "the profile kept the setup" grep -qE '^mode 3$' "$dir/profile.cfg"

echo "e2e-menus: $E2E_PASSED passed, $E2E_FAILED failed"
[ "$E2E_FAILED" = 0 ]

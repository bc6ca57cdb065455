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
tale="$first_tale"

e2e_start e2e-menus
e2e_scratch "$game"
load_layout 1280x720 || { fail "the 1280x720 layout"; exit 1; }

# Main-menu buttons top to bottom.
menu_buttons=(main.solo main.lan main.records main.settings main.howto main.quit)
menu_button() { point "${menu_buttons[$1]}"; }
# A patch of the main menu's logo card: white while the main menu shows,
# covered by every other screen's panel or dimmed backdrop.
logo_patch() { # prints "r g b"
  local x y w h
  read -r x y w h <<<"$(box main.logo)"
  window_color $(( x + 6 )) $(( y + 9 )) 6 6
}
menu_showing() {
  local r g b
  read -r r g b <<<"$(logo_patch)"
  [ "${r%.*}" -ge 230 ] 2>/dev/null && [ "${g%.*}" -ge 230 ] && [ "${b%.*}" -ge 230 ]
}
menu_covered() {
  local r g b
  read -r r g b <<<"$(logo_patch)"
  [ "${r%.*}" -lt 200 ] 2>/dev/null || [ "${g%.*}" -lt 200 ] 2>/dev/null || [ "${b%.*}" -lt 200 ] 2>/dev/null
}

# --- First start: name entry.
check "first start opens the window" e2e_open 30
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
click_in $(point setup.mode.left)        # Гонка -> Тренировка
click_in $(point setup.map.right)        # Зелёная долина -> Пустыня
click_in $(point setup.car.1)            # blue car
click_in $(point setup.language.right)   # Русский -> Английский: the tale rows give way to a note
sleep 1
shot_window menus-1280-setup-english
click_in $(point setup.language.left)    # back to Russian: the tale rows return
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
click_in $(point pause.settings)    # "Настройки"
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
check "the game exits from the main menu" exits_cleanly 15

# --- Restart: everything chosen is still there; the same screens at 1024x640.
check "the restarted game opens" e2e_open 30
xdotool windowsize "$GAME_WIN" 1024 640
load_layout 1024x640 || fail "the 1024x640 layout"
sleep 2
shot_window menus-1024-main-menu
check "the window follows the resize" test "$(xdotool getwindowgeometry --shell "$GAME_WIN" | sed -n 's/^WIDTH=//p')" = 1024
check "1024x640: the main menu shows" menu_showing

# Every click lands where the 1024x640 layout draws its target.
click_in $(menu_button 0)
sleep 1.5
shot_window menus-1024-setup
check "1024x640: the setup opens" menu_covered
click_in $(point setup.map.right)   # Пустыня -> Снежные горы
click_in $(point setup.car.4)       # purple car
sleep 1
shot_window menus-1024-setup-chosen
key Escape                          # back: the setup is saved
sleep 1
check "1024x640: the map arrow changed the map" grep -qE '^map 2$' "$dir/profile.cfg"
check "1024x640: the colour swatch chose the car" grep -qE '^car 4$' "$dir/profile.cfg"
check "1024x640: Esc went back to the main menu" menu_showing

rm -f "$dir/settings.cfg"
click_in $(menu_button 3)           # "Настройки"
sleep 1.5
click_in $(point settings.fps.label) # "Показывать FPS", clicked on its label
sleep 1
shot_window menus-1024-settings
key Escape                          # back: the settings are saved
sleep 1
check "1024x640: the FPS row toggled and the settings were saved" grep -qE '^showFps 1$' "$dir/settings.cfg"
check "1024x640: back on the main menu after the settings" menu_showing

for k in 1 2 4; do                  # LAN menu, records, how to play
  click_in $(menu_button $k)
  sleep 1.5
  shot_window "menus-1024-screen-$k"
  check "1024x640: menu button $k opens its screen" menu_covered
  key Escape
  sleep 1
  check "1024x640: Esc on screen $k goes back to the main menu" menu_showing
done
click_in $(menu_button 5)           # "Выход"
check "the exit button ends the game" exits_cleanly 15
check "the profile kept the race" grep -q '^races 1$' "$dir/profile.cfg"
check "the profile kept the setup" grep -qE '^mode 3$' "$dir/profile.cfg"

e2e_finish

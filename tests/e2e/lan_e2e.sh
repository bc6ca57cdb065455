#!/usr/bin/env bash
# A LAN room with three real instances on the loopback, each in its own
# folder: a host, a racer and an observer. The host picks its own text, the
# others join by address (the racer by 127.0.0.1, the observer by [::1]:7778
# where the run's network has IPv6), the racer gets ready, both racers type the whole text
# and finish with the host's places, the observer watches, "В комнату"
# brings everybody back to the lobby, and closing the room sends the others
# to the LAN menu.
# Usage: lan_e2e.sh PATH_TO_RYDVAL
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib.sh"
game="$1"
# NOTE: a short ASCII text keeps the three-window run short; Cyrillic typing
# is covered by the single-player e2e.
text="tri kota i pes"
slow=250

. "$here/lan_lib.sh"

e2e_start e2e-lan

launch_as host "Хозяин"
launch_as racer "Гонщик"
launch_as watch "Зритель"
check "three game windows open" test "$host_win" != none -a "$racer_win" != none -a "$watch_win" != none
sleep 2

# The host creates the room and chooses its own text.
click "$host_win" $MENU_LAN
check "the host's room opens" click_until "$host_win" $LAN_CREATE shows_lobby
check "the host opens the text dialog" click_until "$host_win" $LOBBY_TEXT shows_dialog
click "$host_win" $DIALOG_LEFT          # from the tale to the last paragraph
sleep 1
snap "$host_win" lan-dialog-paragraph
click "$host_win" $DIALOG_RIGHT
click "$host_win" $DIALOG_RIGHT         # the own-text editor
type_text "$text" "$slow"
sleep 1
snap "$host_win" lan-dialog-own-text
check "the own text is applied" click_until "$host_win" $DIALOG_APPLY shows_lobby

# The racer joins by address.
click "$racer_win" $MENU_LAN
click "$racer_win" $LAN_CONNECT
sleep 1
type_text "127.0.0.1" 200
sleep 1
snap "$racer_win" lan-connect-racer
press Return
check "the racer enters the lobby" wait_until 30 shows_lobby "$racer_win"
check "the racer saved the address it joined" grep -q '^ip 127.0.0.1$' "$racer_dir/profile.cfg"

# The observer joins as an observer, over IPv6 to the host's dual-stack port.
watch_address="[::1]:7778"
if ! ip -6 addr show dev lo 2>/dev/null | grep -q 'inet6 ::1/'; then
  echo "lan_e2e: no IPv6 on the run's loopback; the observer joins over IPv4"
  watch_address="127.0.0.1:7778"
fi
click "$watch_win" $MENU_LAN
click "$watch_win" $LAN_CONNECT
sleep 1
type_text "$watch_address" 200
click "$watch_win" $CONNECT_ROLE
sleep 1
snap "$watch_win" lan-connect-observer
press Return
check "the observer enters the lobby by $watch_address" wait_until 30 shows_lobby "$watch_win"
check "the observer saved the address as typed" grep -qxF "ip $watch_address" "$watch_dir/profile.cfg"
snap "$watch_win" lan-lobby-observer

# Ready, and the host starts.
snap "$host_win" lan-lobby-waiting
click "$racer_win" $LOBBY_PRIMARY
sleep 3
snap "$racer_win" lan-lobby-racer-ready
snap "$host_win" lan-lobby-host
check "the race starts on the host" click_until "$host_win" $LOBBY_PRIMARY shows_strip
check "the race starts on the racer" wait_until 30 shows_strip "$racer_win"
check "the host's countdown ends" wait_until 120 shows_first_box "$host_win"

# Both racers type the whole text: the host first, so it wins.
front "$host_win"
type_text "$text" "$slow"
check "the host finishes first" wait_for_line "$host_dir/profile.cfg" '^hist [0-9]+ 100 1 0 0$' 60
check "the racer's countdown has ended" wait_until 60 shows_first_box "$racer_win"
front "$racer_win"
type_text "${text:0:7}" "$slow"
snap "$watch_win" lan-observer-race
front "$racer_win"
type_text "${text:7}" "$slow"
check "the racer finishes second" wait_for_line "$racer_dir/profile.cfg" '^hist [0-9]+ 100 2 0 0$' 60
sleep 5
snap "$racer_win" lan-racer-results
snap "$host_win" lan-host-results
check "the observer records no race" test -z "$(grep '^hist' "$watch_dir/profile.cfg")"

# "В комнату" on the host brings everybody back to the lobby.
front "$host_win"
press Return
check "the host is back in the lobby" wait_until 30 shows_lobby "$host_win"
check "the racer is back in the lobby" wait_until 30 shows_lobby "$racer_win"
check "the observer is back in the lobby" wait_until 30 shows_lobby "$watch_win"
snap "$host_win" lan-lobby-after-race
snap "$racer_win" lan-racer-lobby-after-race
snap "$watch_win" lan-observer-lobby-after-race

# The host closes its room: the others land on the LAN menu with the message.
check "the host closes its room" click_until "$host_win" $LOBBY_LEAVE shows_menu
check "the racer leaves the closed room" wait_until 30 shows_menu "$racer_win"
check "the observer leaves the closed room" wait_until 30 shows_menu "$watch_win"
snap "$racer_win" lan-racer-room-closed
snap "$watch_win" lan-observer-room-closed
check "the host keeps running on the LAN menu" kill -0 "$host_pid"
# From the LAN menu two Esc presses leave the game; from a lobby they would
# not. Each guest is left before the next gets the keyboard, so no key can
# fall to another window when the focused one closes.
front "$racer_win"
press Escape Escape
check "the racer was on the LAN menu after the room closed" wait_exit "$racer_pid" 30
TOP=""
front "$watch_win"
press Escape Escape
check "the observer was on the LAN menu after the room closed" wait_exit "$watch_pid" 30
TOP=""
front "$host_win"
press Escape Escape
check "the host leaves from the LAN menu" wait_exit "$host_pid" 30

e2e_finish

#!/usr/bin/env bash
# Rooms found on the LAN, played for real by two instances: a host opens a
# room, the second game's connect screen lists it under "Комнаты в сети",
# and one click on the row joins it; then the guest leaves and joins again
# by the host name localhost, looked up off the frame.
# Like every LAN run it happens in a network namespace of its own with
# only loopback in it (lan_lib.sh), so the room's broadcasts reach no real
# network and ports 7778 and 7779 collide with no other run.
# Usage: lan_rooms_e2e.sh PATH_TO_RYDVAL
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib.sh"
game="$1"
. "$here/lan_lib.sh"

check "only loopback in the run's network" test "$(ip -o -4 addr show | awk '{print $4}' | tr '\n' ' ')" = "127.0.0.1/8 "
e2e_start lan_rooms_e2e

launch_as host "Хозяин"
launch_as guest "Гость"
check "two game windows open" test "$host_win" != none -a "$guest_win" != none
sleep 2

click "$host_win" $MENU_LAN
check "the host's room opens" click_until "$host_win" $LAN_CREATE shows_lobby

click "$guest_win" $MENU_LAN
click "$guest_win" $LAN_CONNECT
sleep 3
snap "$guest_win" lan-rooms-listed
# Nothing has joined yet: the guest's profile holds no address until a join.
check "the guest has not joined before the click" bash -c "! grep -q '^ip ' '$guest_dir/profile.cfg'"
click "$guest_win" $CONNECT_FIRST_ROOM
check "one click on the room joins it" wait_until 30 shows_lobby "$guest_win"
snap "$guest_win" lan-rooms-joined
check "the guest saved the address it joined" grep -q '^ip 127.0.0.1$' "$guest_dir/profile.cfg"
snap "$host_win" lan-rooms-host

# The guest leaves, and comes back by name: the field holds 127.0.0.1 again.
check "the guest leaves the room" click_until "$guest_win" $LOBBY_LEAVE shows_menu
click "$guest_win" $LAN_CONNECT
sleep 1
front "$guest_win"
for i in $(seq 1 9); do key BackSpace; done
type_text "localhost" 200
sleep 1
snap "$guest_win" lan-rooms-by-name
press Return
check "the guest joins again by the name localhost" wait_until 30 shows_lobby "$guest_win"
check "the guest saved the name it joined" grep -q '^ip localhost$' "$guest_dir/profile.cfg"


e2e_finish

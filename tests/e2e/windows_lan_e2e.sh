#!/usr/bin/env bash
# The Windows build joins a room hosted by the Linux build on 127.0.0.1:
# rydval.exe runs under wine, connects by the address kept in its profile,
# enters the lobby, gets ready, and both instances start the host's race.
# That proves the Winsock layer speaks the same protocol as the BSD one.
# Usage: windows_lan_e2e.sh PATH_TO_RYDVAL PATH_TO_RYDVAL_EXE
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib.sh"
game="$1"
exe="$2"

. "$here/lan_lib.sh"

e2e_start e2e-windows-lan

launch_as host "Хозяин"
check "the Linux host's window opens" test "$host_win" != none

# The Windows guest, in a scratch wine prefix with a Cyrillic font in its fonts folder.
e2e_scratch "$exe"
win_dir="$dir"
e2e_profile Windows 'ip 127.0.0.1'
printf "sound 0\nvolume 0.7\nfullscreen 0\nshowFps 1\ncamera 0\n" > "$win_dir/settings.cfg"
make_wineprefix "$win_dir/prefix"
before=$(xdotool search --name '^Rydval$' 2>/dev/null | sort)
start_game "$win_dir" rydval.exe
pids+=("$GAME_PID")
guest_win=""
for i in $(seq 1 600); do
  guest_win=$(comm -13 <(echo "$before") <(xdotool search --name '^Rydval$' 2>/dev/null | sort) | head -n 1)
  [ -n "$guest_win" ] && break
  sleep 0.1
done
check "rydval.exe opens its window under wine" test -n "$guest_win"
sleep 3

# The host opens its room.
click "$host_win" $MENU_LAN
check "the Linux host's room opens" click_until "$host_win" $LAN_CREATE shows_lobby

# The Windows guest connects to the address its profile remembers.
click "$guest_win" $MENU_LAN
click "$guest_win" $LAN_CONNECT
sleep 1
snap "$guest_win" windows-lan-connect
front "$guest_win"
press Return
check "the Windows guest enters the Linux host's lobby" wait_until 60 shows_lobby "$guest_win"
snap "$guest_win" windows-lan-lobby

# Ready over Winsock, and the host starts: the race begins on both.
click "$guest_win" $LOBBY_PRIMARY
sleep 3
check "the host can start once the Windows guest is ready" click_until "$host_win" $LOBBY_PRIMARY shows_strip
check "the race starts on the Windows guest" wait_until 60 shows_strip "$guest_win"
snap "$guest_win" windows-lan-race

e2e_finish

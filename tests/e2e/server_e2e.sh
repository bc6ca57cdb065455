#!/usr/bin/env bash
# The room server with real clients, in a network namespace of the run's own
# (nothing but loopback): rydval-server starts with no display, two real
# games under Xvfb and two clients of the wire alone (a racer that speaks
# like the release before the room server, and an observer) join; everybody
# gets ready, the games show the lead-in, the race is typed to the end with
# the server's places, and the room goes back to its lobby by itself. In the
# next race SIGTERM stops the server within 2 s with status 0, and the games
# show the room closed. A server with --password: a client that knows no
# password is dropped, a wire client with a wrong one is refused, one with
# the right one joins, and a game asks for it on its connect screen, is
# refused a wrong one and joins with the right one; a game's own room with
# the LAN menu's password is joined the same way. Then the Windows server
# under wine, shorter: two
# wire clients race it and Ctrl+C (SIGINT, which wine hands to the console
# handler; its SIGTERM ends a process outright) stops it.
# Usage: server_e2e.sh PATH_TO_RYDVAL PATH_TO_RYDVAL_SERVER [PATH_TO_RYDVAL_SERVER_EXE]
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib.sh"
game="$1"
server="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
server_exe="${3:-}"
[ -n "$server_exe" ] && server_exe="$(cd "$(dirname "$server_exe")" && pwd)/$(basename "$server_exe")"
text="tri kota i pes"
slow=250

. "$here/lan_lib.sh"

e2e_start e2e-server nodisplay
work=$(make_scratch)
dirs+=("$work")
printf '%s' "$text" > "$work/text.txt"
server_pid=""
stop_server() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; server_pid=""; return 0; }
E2E_CLEANUPS+=(stop_server)

# Milliseconds of the monotonic clock.
now_ms() { python3 -c 'import time; print(int(time.monotonic() * 1000))'; }

# The lobby's lead-in line ("Гонка начнётся через N с") shows: warm yellow
# letters where the line above the buttons is.
shows_lead_in() { # shows_lead_in WINDOW
  local n lx ly lw lh
  raise_win "$1"
  read -r lx ly lw lh <<<"$(box lobby.leave)" # the line stands 44 px above the buttons
  n=$(import -window "$1" -crop "420x34+$((lx - 5))+$((ly - 56))" +repage miff:- 2>/dev/null |
    convert - -fuzz 10% -fill white -opaque 'rgb(255,220,145)' -fill black +opaque white \
      -format '%[fx:int(mean*w*h)]' info: 2>/dev/null)
  [ "${n:-0}" -gt 40 ]
}

# Only tags a client of the release before the room server knows.
only_earlier_tags() { # only_earlier_tags LOG
  ! grep '^tag ' "$1" | grep -qv '^tag [WELSTp]$'
}

# ---------------------------------------------------------------------------
# The Linux server
# ---------------------------------------------------------------------------

(cd "$work" && exec env -u DISPLAY -u XAUTHORITY "$server" --name "Ночной сервер" --lead-in 3 \
  --text "file:$work/text.txt" >"$work/server.log" 2>&1) &
server_pid=$!
check "the server opens its room with no display" wait_for_line "$work/server.log" 'room "Ночной сервер" open on port 7778' 20
check "the server has no DISPLAY" bash -c "! tr '\\0' '\\n' < /proc/$server_pid/environ | grep -q '^DISPLAY='"

e2e_display
launch_as a "Аня"
launch_as b "Боря"
check "two game windows open" test "$a_win" != none -a "$b_win" != none
sleep 2

join_server() { # join_server WINDOW
  click "$1" $MENU_LAN
  click "$1" $LAN_CONNECT
  sleep 1
  type_text "127.0.0.1" 200
  sleep 0.5
  press Return
}
join_server "$a_win"
check "Аня enters the server's lobby" wait_until 30 shows_lobby "$a_win"
join_server "$b_win"
check "Боря enters the server's lobby" wait_until 30 shows_lobby "$b_win"

python3 "$here/wire_client.py" --name "Провод" --races 2 --seconds 240 --log "$work/wire.log" &
wire_pid=$!
pids+=("$wire_pid")
python3 "$here/wire_client.py" --name "Зритель" --observer --features --seconds 240 --log "$work/watch.log" &
watch_pid=$!
pids+=("$watch_pid")
check "the wire racer is admitted" wait_for_line "$work/wire.log" '^welcome [1-8]$' 20
check "the wire observer is admitted" wait_for_line "$work/watch.log" '^welcome 9$' 20
for who in Аня Боря Провод; do
  check "the server logs $who joining" wait_for_line "$work/server.log" "joined: racer [1-8] \"$who\" from 127.0.0.1" 10
done
sleep 2
snap "$a_win" server-lobby

# Everybody ready: the lead-in shows in both games, then the race starts.
click "$a_win" $LOBBY_PRIMARY
sleep 4 # longer than the lead-in: Боря is not ready yet
check "no race starts while one racer is not ready" bash -c "! grep -q 'race 1 started' '$work/server.log'"
click "$b_win" $LOBBY_PRIMARY
check "Боря's game shows the lead-in" wait_until 10 shows_lead_in "$b_win"
snap "$b_win" server-lobby-lead-in
check "the race starts on the server after the lead-in" wait_for_line "$work/server.log" 'race 1 started: Зелёная долина, Гонка, 14 characters, 3 racers' 20
check "the observer saw the lead-in" grep -q '^lead-in [1-3]$' "$work/watch.log"
check "the race starts in Аня's game" wait_until 30 shows_strip "$a_win"
check "the race starts in Боря's game" wait_until 30 shows_strip "$b_win"

# The wire racer types at once when typing opens; the games after it.
check "Аня's countdown ends" wait_until 90 shows_first_box "$a_win"
front "$a_win"
type_text "$text" "$slow"
check "Аня finishes second" wait_for_line "$a_dir/profile.cfg" '^hist [0-9]+ 100 2 0 0$' 60
check "Боря's countdown has ended" wait_until 60 shows_first_box "$b_win"
snap "$b_win" server-race
front "$b_win"
type_text "$text" "$slow"
check "Боря finishes third" wait_for_line "$b_dir/profile.cfg" '^hist [0-9]+ 100 3 0 0$' 60
check "the wire racer finished first" grep -q '^place 1$' "$work/wire.log"
check "the server logs the places" wait_for_line "$work/server.log" 'race 1 finished: 1\. Провод [0-9]+ зн/мин, 2\. Аня [0-9]+ зн/мин, 3\. Боря [0-9]+ зн/мин$' 10
sleep 2
snap "$b_win" server-results

# The room goes back to its lobby by itself, on the next map.
check "Аня is back in the lobby" wait_until 40 shows_lobby "$a_win"
check "Боря is back in the lobby" wait_until 40 shows_lobby "$b_win"
check "the lobby is on the next map" grep -q '^room running=0 map=1$' "$work/watch.log"
snap "$a_win" server-lobby-after-race

# The next race; SIGTERM while it runs.
click "$a_win" $LOBBY_PRIMARY
click "$b_win" $LOBBY_PRIMARY
check "the second race starts" wait_for_line "$work/server.log" 'race 2 started: Пустыня' 30
check "the second race runs in Аня's game" wait_until 30 shows_strip "$a_win"
sleep 2
started=$(now_ms)
kill -TERM "$server_pid"
wait_exit "$server_pid" 5
ended=$(now_ms)
wait "$server_pid"
status=$?
server_pid=""
echo "the server stopped $((ended - started)) ms after SIGTERM"
check "SIGTERM during a race: the server exits with status 0" test "$status" = 0
check "SIGTERM during a race: within 2 s" test $((ended - started)) -le 2000
check "the server logs its stop" grep -q 'stopping: SIGTERM' "$work/server.log"
check "Аня's game shows the room closed" wait_until 20 shows_menu "$a_win"
check "Боря's game shows the room closed" wait_until 20 shows_menu "$b_win"
snap "$a_win" server-room-closed
check "the wire racer sees the room close" wait_for_line "$work/wire.log" '^end$' 10
check "the wire observer sees the room close" wait_for_line "$work/watch.log" '^end$' 10
check "the wire racer is sent nothing a client of the earlier release does not know" only_earlier_tags "$work/wire.log"
# ---------------------------------------------------------------------------
# A room with a password
# ---------------------------------------------------------------------------

secret="tajna7"
CONNECT_PASSWORD=$(point connect.password) # connect screen: the field "Комната с паролем"

# The password field's yellow label "Комната с паролем" shows left of it.
shows_password_field() { # shows_password_field WINDOW
  local n fx fy fw fh ax ay aw ah
  raise_win "$1"
  read -r fx fy fw fh <<<"$(box connect.password)"
  read -r ax ay aw ah <<<"$(box connect.address)"
  n=$(import -window "$1" -crop "$((fx - ax - 10))x$fh+$ax+$fy" +repage miff:- 2>/dev/null |
    convert - -fuzz 12% -fill white -opaque 'rgb(255,215,120)' -fill black +opaque white \
      -format '%[fx:int(mean*w*h)]' info: 2>/dev/null)
  [ "${n:-0}" -gt 60 ]
}
wrong_count() { grep -c 'refused: wrong password from 127.0.0.1' "$work/server-pw.log"; }
two_wrong() { [ "$(wrong_count)" -ge 2 ]; }

(cd "$work" && exec env -u DISPLAY -u XAUTHORITY "$server" --port 7781 --name "Закрытая" \
  --password "$secret" --lead-in 600 >"$work/server-pw.log" 2>&1) &
server_pid=$!
check "the password server opens its room" wait_for_line "$work/server-pw.log" 'room "Закрытая" open on port 7781' 20
check "the password server says so" grep -q 'password: every newcomer must give it' "$work/server-pw.log"
timeout 30 python3 "$here/wire_client.py" --port 7781 --name "Старый" --seconds 20 --log "$work/pw-old.log"
check "a client that knows no password is challenged" grep -q '^challenge$' "$work/pw-old.log"
check "the server drops it at the hello limit" grep -q '^end$' "$work/pw-old.log"
check "a client of the earlier release is never welcomed" bash -c "! grep -q '^welcome' '$work/pw-old.log'"
timeout 30 python3 "$here/wire_client.py" --port 7781 --name "Взломщик" --password "wrong" --seconds 20 \
  --log "$work/pw-wrong.log"
check "a wrong password is refused" grep -q '^reject Неверный пароль$' "$work/pw-wrong.log"
check "the server closes the wrong password's connection" grep -q '^end$' "$work/pw-wrong.log"
check "the server logs the wrong password" test "$(wrong_count)" = 1
python3 "$here/wire_client.py" --port 7781 --name "Друг" --password "$secret" --seconds 120 --log "$work/pw-right.log" &
pids+=("$!")
check "the right password joins" wait_for_line "$work/pw-right.log" '^welcome 1$' 20
check "the server logs the friend joining" wait_for_line "$work/server-pw.log" 'joined: racer 1 "Друг" from 127.0.0.1' 10

# The game: asked for the password on its connect screen.
click "$a_win" $LAN_CONNECT
sleep 1
key BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace
type_text "127.0.0.1:7781" 200
sleep 0.5
press Return
check "Аня's game asks for the room's password" wait_until 20 shows_password_field "$a_win"
snap "$a_win" server-password-asked
click "$a_win" $CONNECT_PASSWORD
type_text "wrong1" 200
sleep 0.5
press Return
check "the server refuses Аня's wrong password" wait_until 20 two_wrong
sleep 2
check "Аня's game stays on the connect screen with the field" shows_password_field "$a_win"
check "Аня's game is not in the lobby" bash -c "! grep -q 'joined: racer [0-9] \"Аня\"' '$work/server-pw.log'"
snap "$a_win" server-password-wrong
click "$a_win" $CONNECT_PASSWORD
type_text "$secret" 200
sleep 0.5
press Return
check "Аня enters the password room's lobby" wait_until 30 shows_lobby "$a_win"
check "the server logs Аня joining" wait_for_line "$work/server-pw.log" 'joined: racer 2 "Аня" from 127.0.0.1' 10
snap "$a_win" server-password-lobby
check "the password never reached the server's log" bash -c "! grep -q -e '$secret' -e wrong1 '$work/server-pw.log'"
kill -TERM "$server_pid"
wait_exit "$server_pid" 5
wait "$server_pid"
check "the password server exits with status 0" test "$?" = 0
server_pid=""

# A game's own room with the LAN menu's password: Боря ticks "Открыть для
# интернета" (no router answers in this namespace: the room stays on the
# LAN), types a password into the field under it and opens the room; Аня
# is asked for it and joins with it.
LAN_INTERNET=$(point lan.internet)
LAN_PASSWORD=$(point lan.password)
click "$b_win" $LAN_INTERNET
click "$b_win" $LAN_PASSWORD
type_text "$secret" 200
sleep 0.5
snap "$b_win" lan-menu-password
check "Боря's password room opens" click_until "$b_win" $LAN_CREATE shows_lobby
check "Боря's game keeps no password in its files" \
  bash -c "! grep -r -q '$secret' '$b_dir'"
click "$a_win" $LOBBY_LEAVE
check "Аня is back on the LAN menu" wait_until 20 shows_menu "$a_win"
click "$a_win" $LAN_CONNECT
sleep 1
key BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace \
  BackSpace BackSpace BackSpace BackSpace BackSpace
type_text "127.0.0.1" 200
sleep 0.5
press Return
check "Аня's game asks for the password of Боря's room" wait_until 20 shows_password_field "$a_win"
click "$a_win" $CONNECT_PASSWORD
type_text "$secret" 200
sleep 0.5
press Return
check "Аня enters Боря's password room" wait_until 30 shows_lobby "$a_win"
snap "$a_win" game-password-lobby

for p in "$a_pid" "$b_pid"; do kill "$p" 2>/dev/null; done
stop_xvfb

# ---------------------------------------------------------------------------
# The Windows server under wine
# ---------------------------------------------------------------------------

if [ -n "$server_exe" ]; then
  check "rydval-server.exe is a console program" \
    bash -c "x86_64-w64-mingw32-objdump -p '$server_exe' | grep -q 'Subsystem.*Windows CUI'"
  dlls=$(x86_64-w64-mingw32-objdump -p "$server_exe" | sed -n 's/.*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
  echo "rydval-server.exe imports: $dlls"
  check "rydval-server.exe needs no DLL beyond Windows' own" \
    test -z "$(echo "$dlls" | tr ' ' '\n' | grep -v -E '^(kernel32|msvcrt|ws2_32|iphlpapi|user32|shell32|advapi32)\.dll$' | grep .)"
  make_wineprefix "$work/prefix"
  (cd "$work" && exec env -u DISPLAY wine "$server_exe" --port 7790 --lead-in 1 --map city \
    --text "file:text.txt" >"$work/server-windows.log" 2>&1) &
  server_pid=$!
  check "the Windows server opens its room under wine with no display" \
    wait_for_line "$work/server-windows.log" 'room ".*" open on port 7790: Гонка, Город' 60
  python3 "$here/wire_client.py" --port 7790 --name "Один" --seconds 90 --log "$work/w1.log" &
  w1=$!
  python3 "$here/wire_client.py" --port 7790 --name "Два" --features --key-delay 0.05 --seconds 90 --log "$work/w2.log" &
  w2=$!
  pids+=("$w1" "$w2")
  check "the Windows server races two wire clients to the end" \
    wait_for_line "$work/server-windows.log" 'race 1 finished: 1\. Один [0-9]+ зн/мин, 2\. Два [0-9]+ зн/мин' 60
  check "the lead-in went to the client that asked for it" grep -q '^lead-in 1$' "$work/w2.log"
  check "the Windows server's room goes back to its lobby" wait_for_line "$work/w2.log" '^room running=0 map=3$' 30
  started=$(now_ms)
  kill -INT "$server_pid"
  wait_exit "$server_pid" 10
  ended=$(now_ms)
  wait "$server_pid"
  status=$?
  server_pid=""
  echo "the Windows server stopped $((ended - started)) ms after Ctrl+C (SIGINT)"
  check "Ctrl+C: the Windows server exits with status 0" test "$status" = 0
  check "Ctrl+C: the Windows server stops within 2 s" test $((ended - started)) -le 2000
  check "the Windows server logs its stop" grep -q 'stopping: interrupted (Ctrl+C, SIGINT)' "$work/server-windows.log"
  check "the wire clients see the Windows server's room close" wait_for_line "$work/w1.log" '^end$' 10
  check "the earlier-release client is sent nothing it does not know" only_earlier_tags "$work/w1.log"
  stop_wine
fi

e2e_finish

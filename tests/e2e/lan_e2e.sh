#!/usr/bin/env bash
# A LAN room with three real instances on 127.0.0.1, each in its own folder:
# a host, a racer and an observer. The host picks its own text, the others
# join by address, the racer gets ready, both racers type the whole text
# and finish with the host's places, the observer watches, "В комнату"
# brings everybody back to the lobby, and closing the room sends the others
# to the LAN menu.
# Usage: lan_e2e.sh PATH_TO_RYDVAL
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib.sh"
game="$1"
# NOTE: an ASCII text: xdotool types a Cyrillic letter by remapping a spare
# keycode for every character, and with three instances sharing the CPU a
# slow frame can read the keycode after it has been remapped to the next
# letter. Cyrillic typing is covered by the single-player e2e.
text="tri kota i pes"
slow=250

# The room port is fixed, so only one room may be hosted on this machine at a time.
exec 9>"${TMPDIR:-/tmp}/rydval-lan-room.lock"
flock -w 600 9 || { fail "room port lock"; exit 1; }

pids=()
dirs=()
cleanup() {
  local p d
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  stop_xvfb
  for d in "${dirs[@]}"; do rm -rf "$d"; done
}
trap cleanup EXIT

start_xvfb || { fail "Xvfb starts"; exit 1; }

# Starts one instance in a fresh folder with a profile; prints "PID WINDOW DIR".
launch() { # launch NAME
  local dir before win i
  dir=$(make_scratch)
  cp "$game" "$dir/rydval"
  printf 'name %s\nmode 0\nmap 0\nen 0\nfairy 0\ntextLength 0\n' "$1" > "$dir/profile.cfg"
  printf "sound 0\nvolume 0.7\nfullscreen 0\nshowFps 1\ncamera 0\n" > "$dir/settings.cfg"
  before=$(xdotool search --name '^Rydval$' 2>/dev/null | sort)
  start_game "$dir"
  for i in $(seq 1 300); do
    win=$(comm -13 <(echo "$before") <(xdotool search --name '^Rydval$' 2>/dev/null | sort) | head -n 1)
    [ -n "$win" ] && break
    sleep 0.1
  done
  echo "$GAME_PID ${win:-none} $dir"
}

# The windows overlap and nothing composites them: a window is read or
# clicked only when it is on top, and after raising it the game needs a
# frame to redraw it.
TOP=""
raise_win() { # raise_win WINDOW
  [ "$TOP" = "$1" ] && return 0
  xdotool windowraise "$1" 2>/dev/null
  TOP="$1"
  sleep 1.5
}

# Brings one instance to the front and gives it the keyboard.
front() { # front WINDOW
  raise_win "$1"
  xdotool windowactivate "$1" 2>/dev/null || true
  xdotool windowfocus "$1" 2>/dev/null
  sleep 0.6
}

# Clicks a point given in window pixels (the window is 1280 x 720).
click() { # click WINDOW X Y
  local geo x y
  front "$1"
  geo=$(xdotool getwindowgeometry --shell "$1")
  x=$(echo "$geo" | sed -n 's/^X=//p'); y=$(echo "$geo" | sed -n 's/^Y=//p')
  # The button is held for a few frames: a press and release inside one
  # frame can be missed by the game's input polling.
  xdotool mousemove $((x + $2 - 3)) $((y + $3)); sleep 0.3
  xdotool mousemove $((x + $2)) $((y + $3)); sleep 0.6
  xdotool mousedown 1; sleep 0.8; xdotool mouseup 1
  sleep 0.8
}

# Presses keys on the focused window, each held over a few slow frames.
press() { # press KEY...
  local k
  for k in "$@"; do
    xdotool keydown "$k"; sleep 1.2; xdotool keyup "$k"; sleep 1
  done
}

# Colour of a small patch of the window on top as "r g b" (integers).
pix() { # pix WINDOW X Y
  import -window "$1" -crop "4x4+$2+$3" miff:- 2>/dev/null | convert - -scale '1x1!' -depth 8 txt:- 2>/dev/null |
    sed -n '2p' | sed -E 's/.*\(([0-9.]+),([0-9.]+),([0-9.]+).*/\1 \2 \3/' | awk '{printf "%d %d %d", $1, $2, $3}'
}

# Probes of what a window shows.
near() { # near R G B  R2 G2 B2: every channel within 8
  [ $# -eq 6 ] || return 1
  local d1=$(( $1 - $4 )) d2=$(( $2 - $5 )) d3=$(( $3 - $6 ))
  [ ${d1#-} -le 8 ] && [ ${d2#-} -le 8 ] && [ ${d3#-} -le 8 ]
}
shows_flat() { raise_win "$1"; near $(pix "$1" 20 700) 16 22 34; }                    # lobby or text dialog
shows_dialog() { shows_flat "$1" && near $(pix "$1" 640 450) 25 34 49; } # the dialog's preview box
shows_lobby() { shows_flat "$1" && ! shows_dialog "$1"; }
shows_menu() { ! shows_flat "$1"; }                                      # a screen over the 3D backdrop
shows_strip() { local r g b; raise_win "$1"; read -r r g b < <(pix "$1" 640 690); [ "${b:-0}" -gt 200 ]; } # the text strip
shows_go() { local r g b; raise_win "$1"; read -r r g b < <(pix "$1" 580 217); [ "${g:-0}" -gt 150 ] && [ "${r:-255}" -lt 150 ]; }

# Waits until a probe holds; the room clock runs on capped frame times, so
# a slow machine stretches everything.
wait_until() { # wait_until TIMEOUT_S PROBE ARGS...
  local limit=$(( $1 * 2 )) i
  shift
  for i in $(seq 1 "$limit"); do
    "$@" && return 0
    sleep 0.5
  done
  return 1
}

# Clicks until a probe holds (navigation clicks only: repeating them is harmless).
click_until() { # click_until WINDOW X Y PROBE
  local i
  for i in 1 2 3 4 5; do
    click "$1" "$2" "$3"
    wait_until 6 "$4" "$1" && return 0
  done
  return 1
}

snap() { # snap WINDOW NAME
  front "$1"
  import -window "$1" "$E2E_SHOTS/$2.png" 2>/dev/null || true
}

# Window positions of the controls (1280 x 720 window).
MENU_LAN="272 320"          # main menu: "По локальной сети"
LAN_CREATE="640 300"        # LAN menu: "Создать комнату"
LAN_CONNECT="640 380"       # LAN menu: "Подключиться"
CONNECT_ROLE="640 382"      # connect screen: role button
LOBBY_TEXT="790 234"        # lobby (host): "Выбрать текст: …"
LOBBY_PRIMARY="945 636"     # lobby: "Начать гонку" / "Готов"
LOBBY_LEAVE="310 636"       # lobby: "Закрыть комнату" / "Отключиться"
DIALOG_LEFT="589 146"       # text dialog: choice selector "<"
DIALOG_RIGHT="1055 146"     # text dialog: choice selector ">"
DIALOG_APPLY="935 637"      # text dialog: "Применить текст"

read -r host_pid host_win host_dir < <(launch "Хозяин")
pids+=("$host_pid"); dirs+=("$host_dir")
read -r racer_pid racer_win racer_dir < <(launch "Гонщик")
pids+=("$racer_pid"); dirs+=("$racer_dir")
read -r watch_pid watch_win watch_dir < <(launch "Зритель")
pids+=("$watch_pid"); dirs+=("$watch_dir")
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

# The observer joins as an observer.
click "$watch_win" $MENU_LAN
click "$watch_win" $LAN_CONNECT
sleep 1
type_text "127.0.0.1:7778" 200
click "$watch_win" $CONNECT_ROLE
sleep 1
snap "$watch_win" lan-connect-observer
press Return
check "the observer enters the lobby" wait_until 30 shows_lobby "$watch_win"
snap "$watch_win" lan-lobby-observer

# Ready, and the host starts.
snap "$host_win" lan-lobby-waiting
click "$racer_win" $LOBBY_PRIMARY
sleep 3
snap "$racer_win" lan-lobby-racer-ready
snap "$host_win" lan-lobby-host
check "the race starts on the host" click_until "$host_win" $LOBBY_PRIMARY shows_strip
check "the race starts on the racer" wait_until 30 shows_strip "$racer_win"
check "the host's countdown ends" wait_until 120 shows_go "$host_win"

# Both racers type the whole text: the host first, so it wins.
front "$host_win"
type_text "$text" "$slow"
check "the host finishes first" wait_for_line "$host_dir/profile.cfg" '^hist [0-9]+ 100 1 0 0$' 60
check "the racer's countdown has ended" wait_until 60 shows_go "$racer_win"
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
# From the LAN menu two Esc presses leave the game; from a lobby they would not.
for w in "$racer_win" "$watch_win"; do
  front "$w"
  press Escape Escape
done
check "the racer was on the LAN menu after the room closed" wait_exit "$racer_pid" 30
check "the observer was on the LAN menu after the room closed" wait_exit "$watch_pid" 30
check "the host keeps running on the LAN menu" kill -0 "$host_pid"
front "$host_win"
press Escape Escape
check "the host leaves from the LAN menu" wait_exit "$host_pid" 30

echo "e2e-lan: $E2E_PASSED passed, $E2E_FAILED failed"
[ "$E2E_FAILED" = 0 ]

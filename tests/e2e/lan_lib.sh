# Helpers for LAN runs with several game windows on one Xvfb screen:
# starting instances, raising and clicking one window, probing what it
# shows, and the window positions of the LAN controls. Sourced after lib.sh;
# the caller sets $game to the Linux binary.

# Every LAN run happens in a network namespace of its own with nothing but
# loopback in it: a hosting game broadcasts its room on UDP 7779 to every
# interface, and those datagrams must reach no real network, and the fixed
# ports 7778 and 7779 collide with no other run. The calling script starts
# again inside it, with its arguments. A user makes it inside a user
# namespace of their own (-r); root makes it directly, which also works in
# a chroot, where the kernel refuses new user namespaces.
if [ -z "${RYDVAL_E2E_NETNS:-}" ]; then
  netns_flags=-rn
  if [ "$(id -u)" = 0 ]; then netns_flags=-n; fi
  exec unshare "$netns_flags" env RYDVAL_E2E_NETNS=1 bash -c \
    'PATH="$PATH:/usr/sbin:/sbin"; ip link set lo up && exec bash "$0" "$@"' \
    "${BASH_SOURCE[1]}" "$@"
fi

# The instances started and their folders, ended and removed at the end of
# the run with the rest of it (lib.sh's e2e_cleanup).
pids=()
dirs=()
lan_cleanup() {
  local p d
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  for d in "${dirs[@]}"; do rm -rf "$d"; done
  return 0
}
E2E_CLEANUPS+=(lan_cleanup)
cleanup() { e2e_cleanup; }
trap cleanup EXIT

# Starts one instance as launch does and keeps it for the cleanup; sets
# ROLE_pid, ROLE_win and ROLE_dir.
launch_as() { # launch_as ROLE NAME
  local p w d
  read -r p w d < <(launch "$2")
  pids+=("$p")
  dirs+=("$d")
  printf -v "${1}_pid" '%s' "$p"
  printf -v "${1}_win" '%s' "$w"
  printf -v "${1}_dir" '%s' "$d"
}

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
shows_flat() { raise_win "$1"; near $(pix "$1" $FLAT_SPOT) 16 22 34; }                    # lobby or text dialog
shows_dialog() { shows_flat "$1" && near $(pix "$1" $PREVIEW_SPOT) 25 34 49; } # the dialog's preview box
shows_lobby() { shows_flat "$1" && ! shows_dialog "$1"; }
shows_menu() { ! shows_flat "$1"; }                                      # a screen over the 3D backdrop
shows_strip() { local r g b; raise_win "$1"; read -r r g b < <(pix "$1" $STRIP_SPOT); [ "${b:-0}" -gt 200 ]; } # the text strip
# The countdown is over and the racer has typed nothing yet: the strip
# boxes its first character in yellow, which it does only once typing is
# open (a band of the box above its underline). The green start lights
# show for two seconds only, which a loaded machine's probes (three games
# painting in software) can miss altogether; this stays until a key is typed.
shows_first_box() { local r g b; raise_win "$1"; read -r r g b < <(pix "$1" $FIRST_BOX_SPOT); [ "${r:-0}" -gt 200 ] && [ "${g:-0}" -gt 180 ] && [ "${b:-255}" -lt 160 ]; }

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

# Window positions of the controls in the 1280 x 720 window, from the
# layout the screens draw with.
load_layout 1280x720 || { fail "the 1280x720 layout"; exit 1; }
MENU_LAN=$(point main.lan)                     # main menu: "По локальной сети"
LAN_CREATE=$(point lan.create)                 # LAN menu: "Создать комнату"
LAN_CONNECT=$(point lan.connect)               # LAN menu: "Подключиться"
CONNECT_ROLE=$(point connect.role)             # connect screen: role button
CONNECT_FIRST_ROOM=$(point connect.room.0)     # connect screen: the first row of "Комнаты в сети"
LOBBY_TEXT=$(point lobby.text)                 # lobby (host): "Выбрать текст: …"
LOBBY_PRIMARY=$(point lobby.primary)           # lobby: "Начать гонку" / "Готов"
LOBBY_LEAVE=$(point lobby.leave)               # lobby: "Закрыть комнату" / "Отключиться"
DIALOG_LEFT=$(point dialog.choice.left)        # text dialog: choice selector "<"
DIALOG_RIGHT=$(point dialog.choice.right)      # text dialog: choice selector ">"
DIALOG_APPLY=$(point dialog.apply)             # text dialog: "Применить текст"
# Places the probes read: the flat background of the lobby and the text
# dialog, the dialog's preview box below its text, the text strip below its
# lines, and the box round the strip's first character.
FLAT_SPOT=$(point lobby.backdrop)
PREVIEW_SPOT=$(point dialog.preview.foot)
STRIP_SPOT=$(point race.strip.foot)
FIRST_BOX_SPOT=$(read -r x y <<<"$(point race.text_start)"; echo "$(( x + 1 )) $(( y + 30 ))")

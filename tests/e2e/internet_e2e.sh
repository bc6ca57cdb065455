#!/usr/bin/env bash
# A room hosted at home and opened through the router, over a far link.
# Three network namespaces of the run's own, addressed from the
# documentation ranges only:
#   home      192.0.2.10       the hosting game (and a neighbour on its LAN)
#   router    192.0.2.1 inside, 203.0.113.1 outside: NAT (nftables
#             masquerade) and Debian's real miniupnpd (UPnP IGD, NAT-PMP)
#   internet  203.0.113.20     the guests and the observer; 203.0.113.3/.4
#             a STUN server for miniupnpd
# The router's outside link delays every packet 80 ms +-20 ms each way and
# loses 1 %: tc netem on both ends where the kernel has it, else two
# vde_switch hubs joined by wirefilter.
# Phases, one Xvfb and one set of namespaces for all, the host's game
# running throughout:
#   1. UPnP: the host ticks "Открыть для интернета", miniupnpd maps its
#      port, the copy button copies the outside address, two racers and an
#      observer join by that address, a race runs to its end with the same
#      places everywhere and no remote car moving backwards on any racer's
#      standings, and closing the room removes the mapping.
#   2. No router (miniupnpd stopped): the lobby's router line, and a
#      neighbour at home still joins by the LAN address.
#   3. A carrier-grade outside address: the lobby's provider line.
#   4. NAT-PMP alone (UPnP off): mapped, a game racer and two wire-level
#      racers and a wire-level observer join through it, a race runs to
#      its end with the same places for every member and no remote car
#      moving backwards on the games' standings, and closing the host's
#      window mid-room removes the mapping.
#   5. The room server at home with --upnp, its port 7778 already mapped
#      on the router for a neighbour: it maps 7779 instead and logs that
#      address, two wire-level racers and an observer on the internet race
#      it to the end by that address, and after SIGTERM (within 2 s) the
#      mapping is gone from miniupnpd.
#
# NOTE: miniupnpd forwards ports from an outside address in a range it
# counts as reserved (the documentation ranges) only after a STUN check says
# that no NAT filters in front of it, and it refuses ext_ip= with such an
# address. stun_standin.py is that STUN server; for the carrier-grade case it
# reports 100.64.0.7 as the mapped address, since a real STUN server would
# need an interface on that range, and no traffic may go there.
# Usage: internet_e2e.sh PATH_TO_RYDVAL [PATH_TO_RYDVAL_SERVER]   (as root;
# the server defaults to the one built next to the game)
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib.sh"
game="$1"
room_server="${2:-$(dirname "$1")/rydval-server}"
text="tri kota i pes"
pieces=("tri k" "ota i" " pes") # typed in turns by the three racers
slow=200
refs="$here/../screens/ref"
bars="$here/standings_bars.py"

if [ "$(id -u)" != 0 ]; then
  echo "internet_e2e: needs root for its network namespaces"
  exit 1
fi
# The script runs in a network namespace with only loopback (as lan_lib.sh
# does for LAN runs) and a mount namespace of its own. The games in the
# run's other namespaces reach Xvfb through its socket file, as they cannot
# see its abstract socket; other runs on this machine start X servers of
# their own and replace the shared /tmp/.X11-unix/X<n> files, so this run
# keeps that folder to itself: a tmpfs of its own, on a mount made private
# first so that it shows nowhere else.
# NOTE: in a chroot whose root is no mount point, the kernel refuses to
# change the propagation of "/" (so does `ip netns exec`): only the mount
# holding /tmp/.X11-unix is made private, and commands enter the run's
# network namespaces with nsenter, which leaves the mounts alone.
if [ -z "${RYDVAL_E2E_NETNS:-}" ]; then
  exec unshare -m --propagation unchanged -n env RYDVAL_E2E_NETNS=1 bash -c '
    PATH="$PATH:/usr/sbin:/sbin"
    mkdir -p /tmp/.X11-unix && mount --make-rprivate "$(findmnt -n -o TARGET -T /tmp/.X11-unix)" &&
      mount -t tmpfs -o mode=1777,size=1m rydval-x11 /tmp/.X11-unix && ip link set lo up &&
      exec bash "$0" "$@"' "${BASH_SOURCE[0]}" "$@"
fi
. "$here/lan_lib.sh"
PATH="$PATH:/usr/sbin:/sbin"

run=$$
H="rydh$run" R="rydr$run" I="rydi$run"
work=$(mktemp -d "${TMPDIR:-/tmp}/rydval-internet.XXXXXX")
made_netns=()
extra_pids=()
# Prefixes running a command in the home's, router's or internet's namespace
# (nsenter execs the command: $! of "${inR[@]}" CMD & is CMD's own pid).
# NOTE: `ip -n NS` would change mount propagation like `ip netns exec`.
inH=(nsenter --net="/run/netns/$H")
inR=(nsenter --net="/run/netns/$R")
inI=(nsenter --net="/run/netns/$I")
internet_cleanup() {
  local f p n
  echo stop >"$work/bars.ctl"
  for f in "$work"/*.pid; do [ -f "$f" ] && kill "$(cat "$f")" 2>/dev/null; done
  for p in "${extra_pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${extra_pids[@]}"; do wait "$p" 2>/dev/null; done
  cleanup
  for n in "${made_netns[@]}"; do ip netns del "$n" 2>/dev/null; done
  rm -rf "$work"
}
trap internet_cleanup EXIT
# A time-out (SIGTERM) or Ctrl-C cleans up too: bash runs no EXIT trap when
# a signal ends it.
trap 'exit 143' TERM
trap 'exit 130' INT

# ---------------------------------------------------------------------------
# The network
# ---------------------------------------------------------------------------

far_link="" # netem or wirefilter
far_link_up() {
  "${inR[@]}" ip link add r1 type veth peer name i0 netns "$I" || return 1
  if "${inR[@]}" tc qdisc add dev r1 root netem delay 80ms 20ms loss 1% 2>/dev/null &&
    "${inI[@]}" tc qdisc add dev i0 root netem delay 80ms 20ms loss 1%; then
    far_link=netem
  else
    # No netem in this kernel: a tap in each namespace, each on a hub of its
    # own, the two hubs joined by wirefilter (both directions alike).
    "${inR[@]}" ip link del r1 2>/dev/null
    far_link=wirefilter
    "${inR[@]}" ip tuntap add r1 mode tap && "${inI[@]}" ip tuntap add i0 mode tap || return 1
    "${inR[@]}" vde_switch --daemon --pidfile "$work/hub-r.pid" --hub --tap r1 --sock "$work/hub-r" \
      </dev/null >"$work/hub-r.log" 2>&1 &&
      "${inI[@]}" vde_switch --daemon --pidfile "$work/hub-i.pid" --hub --tap i0 --sock "$work/hub-i" \
        </dev/null >"$work/hub-i.log" 2>&1 || return 1
    wirefilter --daemon --pidfile "$work/wire.pid" -v "$work/hub-r:$work/hub-i" -d 80+20 -l 1 \
      </dev/null >"$work/wire.log" 2>&1 || return 1
  fi
  "${inR[@]}" ip addr add 203.0.113.1/24 dev r1 && "${inR[@]}" ip link set r1 up &&
    "${inI[@]}" ip addr add 203.0.113.20/24 dev i0 && "${inI[@]}" ip addr add 203.0.113.3/24 dev i0 &&
    "${inI[@]}" ip addr add 203.0.113.4/24 dev i0 && "${inI[@]}" ip link set i0 up
}

net_up() {
  local n
  for n in "$H" "$R" "$I"; do
    ip netns add "$n" || return 1
    made_netns+=("$n")
    # IPv4 only: no link-local IPv6 addresses on the run's links either.
    nsenter --net="/run/netns/$n" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
    nsenter --net="/run/netns/$n" ip link set lo up
  done
  "${inH[@]}" ip link add h0 type veth peer name r0 netns "$R" &&
    "${inH[@]}" ip addr add 192.0.2.10/24 dev h0 && "${inH[@]}" ip link set h0 up &&
    "${inH[@]}" ip route add default via 192.0.2.1 &&
    "${inR[@]}" ip addr add 192.0.2.1/24 dev r0 && "${inR[@]}" ip link set r0 up &&
    "${inR[@]}" sysctl -qw net.ipv4.ip_forward=1 || return 1
  far_link_up || return 1
  # The router's tables: NAT out of r1, and the chains miniupnpd fills.
  "${inR[@]}" nft -f - <<'EOF'
table inet filter {
  chain forward {
    type filter hook forward priority 0; policy drop;
    ct state established,related accept
    iifname "r0" accept
    jump miniupnpd
  }
  chain miniupnpd {
  }
  chain prerouting {
    type nat hook prerouting priority -100; policy accept;
    jump prerouting_miniupnpd
  }
  chain postrouting {
    type nat hook postrouting priority 100; policy accept;
    jump postrouting_miniupnpd
    oifname "r1" masquerade
  }
  chain prerouting_miniupnpd {
  }
  chain postrouting_miniupnpd {
  }
}
EOF
}

# The six addresses of the run, all in the documentation ranges, and no
# other (of any family) but loopback's.
addresses_documented() {
  local all n
  all=$(for n in "$H" "$R" "$I"; do nsenter --net="/run/netns/$n" ip -o addr show | awk '{print $4}'; done)
  echo "addresses: $(echo $all)"
  echo "$all" | grep -vE '^(127\.0\.0\.1/8|192\.0\.2\.[0-9]+/24|203\.0\.113\.[0-9]+/24)$' | grep -q . && return 1
  [ "$(echo "$all" | grep -cvE '^127\.')" = 6 ]
}

# Round trips over the far link: 20 UDP datagrams from the internet side to
# an echo on the router's outside address. Prints "MEDIAN_MS LOST".
far_round_trips() {
  "${inR[@]}" timeout 15 python3 -c '
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("203.0.113.1", 40999))
s.settimeout(12)
try:
    while True:
        data, peer = s.recvfrom(64)
        s.sendto(data, peer)
except socket.timeout:
    pass' &
  local echo_pid=$!
  sleep 0.5
  "${inI[@]}" timeout 15 python3 -c '
import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(1.0)
times, lost = [], 0
for i in range(20):
    sent = time.monotonic()
    s.sendto(b"%d" % i, ("203.0.113.1", 40999))
    try:
        while s.recv(64) != b"%d" % i:
            pass
        times.append((time.monotonic() - sent) * 1000)
    except socket.timeout:
        lost += 1
times.sort()
print(int(times[len(times) // 2]) if times else 0, lost)'
  kill "$echo_pid" 2>/dev/null
  wait "$echo_pid" 2>/dev/null
}
# 80 ms each way: a round trip of 160 ms, give or take the jitter.
far_link_is_far() {
  local median lost
  read -r median lost < <(far_round_trips)
  echo "far link ($far_link): median round trip ${median:-?} ms, ${lost:-?} of 20 lost"
  [ "${median:-0}" -ge 110 ] && [ "${median:-0}" -le 260 ] && [ "${lost:-20}" -le 4 ]
}

stun_pid=""
start_stun() { # start_stun [MAPPED_ADDRESS]
  stop_stun
  "${inI[@]}" python3 "$here/stun_standin.py" 203.0.113.3 203.0.113.4 --seconds 900 \
    ${1:+--mapped "$1"} </dev/null >"$work/stun.log" 2>&1 &
  stun_pid=$!
  extra_pids+=("$stun_pid")
  sleep 0.5
}
stop_stun() {
  [ -n "$stun_pid" ] || return 0
  kill "$stun_pid" 2>/dev/null
  wait "$stun_pid" 2>/dev/null
  stun_pid=""
}

upnpd_pid=""
start_router() { # start_router UPNP(yes|no) LOG: miniupnpd in the foreground, ready once STUN is done
  stop_router
  : >"$work/upnp.leases"
  cat >"$work/miniupnpd.conf" <<EOF
ext_ifname=r1
listening_ip=r0
http_port=5000
enable_upnp=$1
enable_natpmp=yes
secure_mode=yes
system_uptime=yes
ext_perform_stun=yes
ext_stun_host=203.0.113.3
ext_stun_port=3478
lease_file=$work/upnp.leases
uuid=3d3cec3a-8cf0-11e0-98ee-001a6bd2d07b
allow 1024-65535 192.0.2.0/24 1024-65535
deny 0-65535 0.0.0.0/0 0-65535
EOF
  "${inR[@]}" miniupnpd -d -f "$work/miniupnpd.conf" -P "$work/miniupnpd-run.pid" >"$work/$2" 2>&1 &
  upnpd_pid=$!
  extra_pids+=("$upnpd_pid")
  wait_for_line "$work/$2" 'Port forwarding is now enabled' 30
}
stop_router() {
  [ -n "$upnpd_pid" ] || return 0
  kill "$upnpd_pid" 2>/dev/null
  wait "$upnpd_pid" 2>/dev/null
  upnpd_pid=""
}

# miniupnpd's own view of the room's port: its lease file and its rules.
mapped_in_router() { # mapped_in_router PORT
  grep -q "^TCP:$1:192.0.2.10:" "$work/upnp.leases" 2>/dev/null ||
    "${inR[@]}" nft list chain inet filter prerouting_miniupnpd 2>/dev/null | grep -q "dport $1 dnat"
}
unmapped_in_router() { ! mapped_in_router "$1"; }

# ---------------------------------------------------------------------------
# Games in the namespaces
# ---------------------------------------------------------------------------

# The screen is 2560 x 1440: four 1280 x 720 windows side by side, none
# over another, so any window can be read and clicked without raising it.
XVFB_SCREEN=2560x1440
raise_win() { :; }

# Starts an instance in NS in a fresh folder; sets VAR_pid and VAR_dir.
spawn() { # spawn NS NAME VAR
  local dir
  dir=$(make_scratch)
  cp "$game" "$dir/rydval"
  printf 'name %s\nmode 0\nmap 0\nen 0\nfairy 0\ntextLength 0\n' "$2" >"$dir/profile.cfg"
  printf "sound 0\nvolume 0.7\nfullscreen 0\nshowFps 1\ncamera 0\n" >"$dir/settings.cfg"
  (cd "$dir" && HOME="$dir/home" exec nsenter --net="/run/netns/$1" ./rydval >"$dir/game.log" 2>&1) &
  pids+=("$!")
  dirs+=("$dir")
  printf -v "${3}_pid" %s "$!"
  printf -v "${3}_dir" %s "$dir"
}

# Waits for the shown window of VAR_pid and puts it at X, Y; sets VAR_win
# ("none" when no window came within 60 s).
place() { # place VAR X Y
  local pid_var="${1}_pid" dir_var="${1}_dir" win="" i geo
  for i in $(seq 1 600); do
    win=$(xdotool search --all --onlyvisible --pid "${!pid_var}" --name '^Rydval$' 2>/dev/null | head -n 1)
    [ -n "$win" ] && break
    kill -0 "${!pid_var}" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$win" ]; then
    echo "place: no window for $1; the game said:" >&2
    grep -v '^INFO' "${!dir_var}/game.log" | tail -n 8 >&2
    printf -v "${1}_win" none
    return 1
  fi
  # The game may still centre its window once it has shown it: move it
  # until it stays where it is put.
  for i in $(seq 1 20); do
    xdotool windowmove "$win" "$2" "$3" 2>/dev/null
    sleep 0.5
    geo=$(xdotool getwindowgeometry --shell "$win" 2>/dev/null)
    if [ "$(echo "$geo" | sed -n 's/^X=//p') $(echo "$geo" | sed -n 's/^Y=//p')" = "$2 $3" ]; then
      sleep 1
      geo=$(xdotool getwindowgeometry --shell "$win" 2>/dev/null)
      [ "$(echo "$geo" | sed -n 's/^X=//p') $(echo "$geo" | sed -n 's/^Y=//p')" = "$2 $3" ] && break
    fi
  done
  printf -v "${1}_win" %s "$win"
}

# Joins the room at ADDRESS from the LAN menu, as a racer or an observer;
# an empty ADDRESS takes the one the field holds (the last joined).
join() { # join WINDOW ADDRESS [observer]
  click "$1" $LAN_CONNECT
  sleep 1
  [ -n "$2" ] && type_text "$2" 200
  [ "${3:-}" = observer ] && click "$1" $CONNECT_ROLE
  press Return
}

# Window positions (1280 x 720 window), from the layout the screens draw
# with (lan_lib.sh has loaded it).
LAN_INTERNET=$(point lan.internet)             # LAN menu: the toggle row "Открыть для интернета"
INTERNET_LINE=$(box lobby.internet_line)       # lobby (host): the second address line, x y w h
read -r bar_x bar_y bar_w bar_h <<<"$(box race.standings.bar.0)"
BARS="$bar_x $bar_y $bar_w $bar_h $(( $(box race.standings.bar.1 | cut -d' ' -f2) - bar_y ))" # standings: row 0's bar, pitch
RESULT_DOTS=() OBSERVER_DOTS=()                 # the car dots of the final standings and the observer's list
for k in 0 1 2; do
  RESULT_DOTS+=("$(point "results.three.dot.$k")")
  OBSERVER_DOTS+=("$(point "race.observer.row.$k.dot")")
done

# The outside address's "Скопировать" stands right after the address, so
# where depends on the address's width in the game's font: it is found on
# the internet line as a player sees it, as the widest run of a button's
# fill (plain or under the mouse) across the line above its label. Prints
# "X Y", its middle; nothing when no button is there.
internet_copy_point() { # internet_copy_point WINDOW
  local x y w h
  read -r x y w h <<<"$INTERNET_LINE"
  import -window "$1" -crop "${w}x1+${x}+$((y + 5))" +repage -depth 8 rgb:- 2>/dev/null |
    python3 -c '
import sys
x, y, h = (int(v) for v in sys.argv[1:4])
raw = sys.stdin.buffer.read()
px = [tuple(raw[i:i + 3]) for i in range(0, len(raw) - 2, 3)]
fills = ((38, 43, 54), (70, 110, 190))
near = lambda p: any(all(abs(a - b) <= 14 for a, b in zip(p, f)) for f in fills)
best, start = (0, 0), None
for i, p in enumerate(px + [(0, 0, 0)]):
    if near(p):
        start = i if start is None else start
    elif start is not None:
        best = max(best, (i - start, start))
        start = None
if best[0] >= 60:
    print(x + best[1] + best[0] // 2, y + h // 2)' "$x" "$y" "$h"
}
click_internet_copy() { # click_internet_copy WINDOW
  local at
  raise_win "$1"
  at=$(internet_copy_point "$1")
  echo "the outside address's copy button found at ${at:-nowhere}"
  [ -n "$at" ] && click "$1" $at
}

# Pixels of the internet line that differ from the screen check's image of
# the same lobby line, over the line's own WIDTH: the image lists other LAN
# addresses after it ("Другие IP: …"), which the home namespace has none of.
line_differs_from() { # line_differs_from WINDOW REFERENCE WIDTH
  local x y h _ w="$3"
  read -r x y _ h <<<"$INTERNET_LINE"
  import -window "$1" -crop "${w}x${h}+${x}+${y}" +repage "$work/line.png" 2>/dev/null
  convert "$2" -crop "${w}x${h}+${x}+${y}" +repage "$work/line-ref.png" 2>/dev/null
  compare -metric AE -fuzz 12% "$work/line.png" "$work/line-ref.png" null: 2>&1 | awk '{print int($1)}'
}
shows_line() { # shows_line WINDOW REFERENCE WIDTH: at most a few pixels differ
  local d
  d=$(line_differs_from "$1" "$2" "$3")
  [ -n "$d" ] && [ "$d" -le 40 ]
}

clipboard() { xclip -o -selection clipboard 2>/dev/null; }
clipboard_is() { [ "$(clipboard)" = "$1" ]; }

# The standings bars of the racers still typing, read in the background by
# standings_bars.py; bars.ctl lists the windows to read.
bars_read() { # bars_read LABEL:WINDOW...: the windows read from now on
  local entry
  : >"$work/bars.ctl.new"
  for entry in "$@"; do echo "${entry%%:*} ${entry#*:}" >>"$work/bars.ctl.new"; done
  mv "$work/bars.ctl.new" "$work/bars.ctl"
}

# The bar reader's verdict can fail: a bar of a real screenshot (the screen
# check's race in the middle) cut shorter must read as a car going back,
# and the same growing back as none.
bars_can_fail() {
  local ref="$refs/race-midway-1280x720.png" cut="$work/race-cut.png" a b x y w h
  read -r x y w h <<<"$(box race.standings.bar.1)"
  convert "$ref" -fill 'rgb(60,64,78)' -draw "rectangle $((x + 40)),$y $((x + w - 1)),$((y + h - 1))" "$cut" || return 1
  read -r _ a < <(python3 "$bars" --bars "$BARS" png "$ref")
  read -r _ b < <(python3 "$bars" --bars "$BARS" png "$cut")
  echo "bars of the screen check's race: [$a], the second one cut: [$b]"
  [ "$(echo "$a" | cut -d' ' -f2)" -gt 40 ] && [ "$(echo "$b" | cut -d' ' -f2)" = 40 ] || return 1
  printf 'fixture %s\nfixture %s\n' "${a#* }" "${b#* }" >"$work/back.log"
  printf 'fixture %s\nfixture %s\n' "${b#* }" "${a#* }" >"$work/forth.log"
  ! python3 "$bars" check "$work/back.log" >/dev/null && python3 "$bars" check "$work/forth.log" >/dev/null
}

# The car colours down the final standings (three rows), "r g b;" each.
result_rows() { # result_rows WINDOW
  local k
  local k x y
  for k in 0 1 2; do
    read -r x y <<<"${RESULT_DOTS[$k]}"
    printf '%s;' "$(pix "$1" $((x - 2)) $((y - 2)))"
  done
}
# The same on the observer's list of places (its dots at the left).
observer_rows() { # observer_rows WINDOW
  local k
  local k x y
  for k in 0 1 2; do
    read -r x y <<<"${OBSERVER_DOTS[$k]}"
    printf '%s;' "$(pix "$1" $((x - 2)) $((y - 2)))"
  done
}
# Two such lists name the same cars in the same order (each channel within 24).
same_rows() { # same_rows ROWS ROWS
  python3 - "$1" "$2" <<'PY'
import sys
a, b = ([[int(v) for v in row.split()] for row in x.split(";") if row.strip()] for x in sys.argv[1:3])
sys.exit(0 if len(a) == len(b) == 3 and all(abs(p - q) <= 24 for r, t in zip(a, b) for p, q in zip(r, t)) else 1)
PY
}
three_cars() { # three_cars ROWS: three rows of three different colours
  python3 - "$1" <<'PY'
import sys
rows = [[int(v) for v in row.split()] for row in sys.argv[1].split(";") if row.strip()]
far = lambda p, q: max(abs(x - y) for x, y in zip(p, q)) > 40
sys.exit(0 if len(rows) == 3 and far(rows[0], rows[1]) and far(rows[1], rows[2]) and far(rows[0], rows[2]) else 1)
PY
}

# ---------------------------------------------------------------------------
# The run
# ---------------------------------------------------------------------------

started=$(date +%s)
check "the standings reader tells a car going back (real screenshot, one bar cut)" bars_can_fail
check "the run's own namespaces, links and tables come up" net_up
check "nothing but documentation addresses in the namespaces" addresses_documented
check "the far link delays by 80 ms each way and loses little" far_link_is_far
start_stun
check "miniupnpd starts and its STUN check enables forwarding" start_router yes miniupnpd-upnp.log
echo "miniupnpd ready $(($(date +%s) - started)) s into the run"

start_xvfb || { fail "Xvfb starts"; exit 1; }
spawn "$H" "Хозяин" host
spawn "$I" "Гонщик" racer
spawn "$I" "Третий" third
spawn "$I" "Зритель" watch
place host 0 0
place racer 1280 0
place third 0 720
place watch 1280 720
check "four game windows open across the namespaces" \
  test "$host_win" != none -a "$racer_win" != none -a "$third_win" != none -a "$watch_win" != none
sleep 1

# --- 1. UPnP ----------------------------------------------------------------
# The host ticks the option, which is kept in extras.cfg, and opens the room.
click "$host_win" $MENU_LAN
click "$host_win" $LAN_INTERNET
snap "$host_win" internet-lan-menu
check "the option is on in extras.cfg" wait_for_line "$host_dir/extras.cfg" '^internet 1$' 10
check "the host's room opens" click_until "$host_win" $LAN_CREATE shows_lobby
check "miniupnpd maps the room's port (UPnP)" wait_until 30 mapped_in_router 7778
check "through UPnP, named by the game" grep -q '^TCP:7778:192.0.2.10:7778:[0-9]*:Rydval$' "$work/upnp.leases"
snap "$host_win" internet-lobby-mapped
echo "no copy yet" | xclip -i -selection clipboard
click_internet_copy "$host_win"
check "the copy button copies the outside address" wait_until 5 clipboard_is "203.0.113.1:7778"

# Text, then the guests join by the router's outside address.
check "the host opens the text dialog" click_until "$host_win" $LOBBY_TEXT shows_dialog
click "$host_win" $DIALOG_LEFT
click "$host_win" $DIALOG_RIGHT
click "$host_win" $DIALOG_RIGHT
type_text "$text" "$slow"
check "the own text is applied" click_until "$host_win" $DIALOG_APPLY shows_lobby
click "$racer_win" $MENU_LAN
join "$racer_win" 203.0.113.1
click "$third_win" $MENU_LAN
join "$third_win" 203.0.113.1:7778
click "$watch_win" $MENU_LAN
join "$watch_win" 203.0.113.1 observer
check "a racer on the internet enters the lobby" wait_until 40 shows_lobby "$racer_win"
check "a second racer on the internet enters the lobby" wait_until 40 shows_lobby "$third_win"
check "an observer on the internet enters the lobby" wait_until 40 shows_lobby "$watch_win"
click "$racer_win" $LOBBY_PRIMARY
click "$third_win" $LOBBY_PRIMARY
sleep 2
snap "$host_win" internet-lobby-full
check "the race starts on the host" click_until "$host_win" $LOBBY_PRIMARY shows_strip
check "the race starts on the first racer" wait_until 40 shows_strip "$racer_win"
check "the race starts on the second racer" wait_until 40 shows_strip "$third_win"
check "the host's countdown ends" wait_until 120 shows_first_box "$host_win"
check "the first racer's countdown ends" wait_until 60 shows_first_box "$racer_win"
check "the second racer's countdown ends" wait_until 60 shows_first_box "$third_win"

# The racers type the text in turns, a piece each, so that every racer's
# screen shows the other two cars moving; their bars are read all along,
# on each screen until its racer types the last piece (its results then
# cover the standings).
python3 "$bars" --bars "$BARS" watch "$work/bars.log" "$work/bars.ctl" --rows 3 --seconds 240 </dev/null &
extra_pids+=("$!")
bars_read host:"$host_win" racer:"$racer_win" third:"$third_win"
last=$((${#pieces[@]} - 1))
for k in "${!pieces[@]}"; do
  for who in host racer third; do
    win_var="${who}_win"
    if [ "$k" = "$last" ]; then
      case "$who" in
        host) bars_read racer:"$racer_win" third:"$third_win" ;;
        racer) bars_read third:"$third_win" ;;
        third) bars_read ;;
      esac
    fi
    front "${!win_var}"
    type_text "${pieces[$k]}" "$slow"
    [ "$k" = 1 ] && [ "$who" = racer ] && snap "$watch_win" internet-observer-race
  done
done
check "the host finishes first" wait_for_line "$host_dir/profile.cfg" '^hist [0-9]+ 100 1 0 0$' 60
check "the first racer finishes second" wait_for_line "$racer_dir/profile.cfg" '^hist [0-9]+ 100 2 0 0$' 60
check "the second racer finishes third" wait_for_line "$third_dir/profile.cfg" '^hist [0-9]+ 100 3 0 0$' 60
echo stop >"$work/bars.ctl"
python3 "$bars" check "$work/bars.log" --min-samples 10 --min-growth 20
bars_verdict=$?
check "no remote car moved backwards on any racer's standings" test "$bars_verdict" != 1
check "each racer's standings were read often, every remote car seen moving" test "$bars_verdict" = 0
check "the observer records no race" test -z "$(grep '^hist' "$watch_dir/profile.cfg")"
sleep 4
host_rows=$(result_rows "$host_win")
snap "$host_win" internet-host-results
snap "$watch_win" internet-observer-results
echo "final standings colours: host $host_rows"
check "the results list three different cars" three_cars "$host_rows"
for who in racer third watch; do
  win_var="${who}_win"
  if [ "$who" = watch ]; then rows=$(observer_rows "$watch_win"); else rows=$(result_rows "${!win_var}"); fi
  echo "final standings colours: $who $rows"
  check "$who sees the host's places" same_rows "$rows" "$host_rows"
done

# Closing the room removes the mapping.
front "$host_win"
press Return
check "the host is back in the lobby" wait_until 30 shows_lobby "$host_win"
check "the host closes its room" click_until "$host_win" $LOBBY_LEAVE shows_menu
check "the mapping is gone from miniupnpd once the room closed" wait_until 20 unmapped_in_router 7778
for p in "$third_pid" "$watch_pid"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
spawn "$H" "Сосед" lan
echo "phase 1 (UPnP race) done $(($(date +%s) - started)) s into the run"

# --- 2. No router -----------------------------------------------------------
stop_router
place lan 0 720 # where the second racer was, off the host's window
check "a neighbour's game opens at home" test "$lan_win" != none
check "the host's room opens without a router" click_until "$host_win" $LAN_CREATE shows_lobby
check "the lobby says the router did not answer" wait_until 30 shows_line "$host_win" "$refs/lobby-internet-no-router-1280x720.png" 435
snap "$host_win" internet-lobby-no-router
click "$lan_win" $MENU_LAN
join "$lan_win" 192.0.2.10
check "a guest at home still joins by the LAN address" wait_until 40 shows_lobby "$lan_win"
check "the host closes the room without a router" click_until "$host_win" $LOBBY_LEAVE shows_menu
kill "$lan_pid" 2>/dev/null
wait "$lan_pid" 2>/dev/null

# --- 3. A carrier-grade outside address: miniupnpd learns 100.64.0.7 ---------
start_stun 100.64.0.7
check "miniupnpd starts behind a carrier-grade NAT" start_router yes miniupnpd-cgn.log
check "miniupnpd reports a carrier-grade outside address" grep -q 'public IP address 100.64.0.7' "$work/miniupnpd-cgn.log"
check "the host's room opens behind a carrier-grade NAT" click_until "$host_win" $LAN_CREATE shows_lobby
check "the lobby says the provider gives no outside address" wait_until 30 shows_line "$host_win" "$refs/lobby-internet-carrier-grade-1280x720.png" 315
snap "$host_win" internet-lobby-carrier-grade
check "nothing is mapped for a carrier-grade address" unmapped_in_router 7778
check "the host closes the room behind a carrier-grade NAT" click_until "$host_win" $LOBBY_LEAVE shows_menu

# --- 4. NAT-PMP alone: UPnP off in miniupnpd ---------------------------------
start_stun
check "miniupnpd starts with NAT-PMP only" start_router no miniupnpd-natpmp.log
check "the host's room opens again" click_until "$host_win" $LAN_CREATE shows_lobby
check "miniupnpd maps the room's port (NAT-PMP)" wait_until 40 mapped_in_router 7778
check "through NAT-PMP" grep -q '^TCP:7778:192.0.2.10:7778:[0-9]*:NAT-PMP 7778 tcp$' "$work/upnp.leases"
snap "$host_win" internet-lobby-natpmp
echo "no copy yet" | xclip -i -selection clipboard
click_internet_copy "$host_win"
check "the copy button copies the outside address (NAT-PMP)" wait_until 5 clipboard_is "203.0.113.1:7778"
check "the racer is on the LAN menu since the first room closed" wait_until 30 shows_menu "$racer_win"
join "$racer_win" ""
check "a racer joins through the NAT-PMP mapping" wait_until 40 shows_lobby "$racer_win"

# A whole race through the NAT-PMP mapping: the host and the racer in the
# games, two wire-level racers and a wire-level observer on the internet.
check "the host opens the text dialog (NAT-PMP)" click_until "$host_win" $LOBBY_TEXT shows_dialog
click "$host_win" $DIALOG_LEFT
click "$host_win" $DIALOG_RIGHT
click "$host_win" $DIALOG_RIGHT
type_text "$text" "$slow"
check "the own text is applied (NAT-PMP)" click_until "$host_win" $DIALOG_APPLY shows_lobby
for who in Четвёртый Пятый; do
  "${inI[@]}" python3 "$here/wire_client.py" --host 203.0.113.1 --name "$who" --key-delay 0.35 --seconds 200 \
    --log "$work/pmp-$who.log" </dev/null &
  extra_pids+=("$!")
done
"${inI[@]}" python3 "$here/wire_client.py" --host 203.0.113.1 --name "Наблюдатель" --observer --seconds 200 \
  --log "$work/pmp-watch.log" </dev/null &
extra_pids+=("$!")
check "a wire racer joins through the NAT-PMP mapping" wait_for_line "$work/pmp-Четвёртый.log" '^welcome [2-8]$' 30
check "a second wire racer joins through it" wait_for_line "$work/pmp-Пятый.log" '^welcome [2-8]$' 30
check "a wire observer joins through it" wait_for_line "$work/pmp-watch.log" '^welcome 9$' 30
click "$racer_win" $LOBBY_PRIMARY
sleep 2
check "the NAT-PMP race starts on the host" click_until "$host_win" $LOBBY_PRIMARY shows_strip
check "the NAT-PMP race starts on the racer" wait_until 40 shows_strip "$racer_win"
check "the host's countdown ends (NAT-PMP)" wait_until 120 shows_first_box "$host_win"
check "the racer's countdown ends (NAT-PMP)" wait_until 60 shows_first_box "$racer_win"
# The wire racers type first, each key 0.35 s after the last, while both
# games' standings are read; then the host, then the racer.
bars_read host:"$host_win" racer:"$racer_win"
python3 "$bars" --bars "$BARS" watch "$work/bars-natpmp.log" "$work/bars.ctl" --rows 4 --seconds 150 </dev/null &
extra_pids+=("$!")
check "the wire racers finish over the far link" wait_until 60 \
  bash -c "grep -q '^place' '$work/pmp-Четвёртый.log' && grep -q '^place' '$work/pmp-Пятый.log'"
hist_count_is() { [ "$(grep -c '^hist' "$1")" = "$2" ]; } # hist_count_is PROFILE COUNT
bars_read racer:"$racer_win"
front "$host_win"
type_text "$text" "$slow"
check "the host finishes (NAT-PMP)" wait_until 60 hist_count_is "$host_dir/profile.cfg" 2
bars_read
front "$racer_win"
type_text "$text" "$slow"
check "the racer finishes (NAT-PMP)" wait_until 60 hist_count_is "$racer_dir/profile.cfg" 2
echo stop >"$work/bars.ctl"
python3 "$bars" check "$work/bars-natpmp.log" --min-samples 10
bars_verdict=$?
check "no remote car moved backwards on the games' standings (NAT-PMP)" test "$bars_verdict" != 1
check "both games' standings were read often (NAT-PMP)" test "$bars_verdict" = 0
# The places: every wire member's last list of them is the same, with all
# four racers, and gives the host (slot 0) and the racer (slot 1, in first)
# the places their games recorded (the newest hist line comes first).
same_places_everywhere() {
  local host_place racer_place all
  host_place=$(grep '^hist' "$host_dir/profile.cfg" | head -n 1 | awk '{print $4}')
  racer_place=$(grep '^hist' "$racer_dir/profile.cfg" | head -n 1 | awk '{print $4}')
  all=$(for f in pmp-Четвёртый pmp-Пятый pmp-watch; do grep '^places' "$work/$f.log" | tail -n 1; done | sort -u)
  echo "places: host $host_place, racer $racer_place, wire members: $(echo $all)"
  [ "$(echo "$all" | wc -l)" = 1 ] && [ "$(echo "$all" | wc -w)" = 5 ] &&
    echo " ${all#places } " | grep -q " 0:$host_place " && echo " ${all#places } " | grep -q " 1:$racer_place "
}
check "every member sees the same places (NAT-PMP)" wait_until 20 same_places_everywhere
snap "$host_win" internet-natpmp-results
# Closing the window mid-room: the game's exit removes the mapping.
close_window "$host_win"
check "the host's game ends when its window closes mid-room" wait_exit "$host_pid" 20
check "the NAT-PMP mapping is gone once the game closed" wait_until 20 unmapped_in_router 7778
check "the racer is told the room closed" wait_until 40 shows_menu "$racer_win"
check "the wire members are told the room closed" wait_for_line "$work/pmp-watch.log" '^end$' 20

echo "phase 4 (NAT-PMP) done $(($(date +%s) - started)) s into the run"

# --- 5. The room server with --upnp ------------------------------------------
# A neighbour at home (192.0.2.11) holds the outside port 7778 through
# NAT-PMP, so the server's UPnP request for it conflicts and the next port
# is used.
neighbour_maps() { # neighbour_maps PORT LIFETIME: a NAT-PMP mapping from 192.0.2.11, true on success
  "${inH[@]}" timeout 10 python3 - "$1" "$2" <<'PY'
import socket, struct, sys
port, lifetime = int(sys.argv[1]), int(sys.argv[2])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("192.0.2.11", 0))
s.settimeout(1.0)
for attempt in range(5):
    s.sendto(struct.pack(">BBHHHI", 0, 2, 0, port, port, lifetime), ("192.0.2.1", 5351))
    try:
        reply = s.recv(16)
    except socket.timeout:
        continue
    version, op, result, epoch, private, public, granted = struct.unpack(">BBHIHHI", reply[:16])
    sys.exit(0 if op == 130 and result == 0 and (lifetime == 0 or public == port) else 1)
sys.exit(1)
PY
}
server_pid=""
stop_room_server() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; server_pid=""; return 0; }
printf '%s' "$text" >"$work/text.txt"
check "the room server is built" test -x "$room_server"
"${inH[@]}" ip addr add 192.0.2.11/24 dev h0
check "miniupnpd starts again with UPnP" start_router yes miniupnpd-server.log
check "a neighbour at home holds the outside port 7778" neighbour_maps 7778 3600
check "the neighbour's mapping is in miniupnpd's table" grep -q '^TCP:7778:192.0.2.11:7778:' "$work/upnp.leases"
"${inH[@]}" env -u DISPLAY -u XAUTHORITY "$room_server" --name "Домашний сервер" --upnp --lead-in 1 \
  --text "file:$work/text.txt" </dev/null >"$work/server.log" 2>&1 &
server_pid=$!
extra_pids+=("$server_pid")
check "the server opens its room at home" wait_for_line "$work/server.log" 'room "Домашний сервер" open on port 7778' 20
check "the server logs the outside address it got, on the next port" wait_for_line "$work/server.log" \
  'upnp: reachable from the internet at 203\.0\.113\.1:7779 \(UPnP IGD, lease 3600 s; port 7778 was taken\)$' 30
check "the server logs one port-mapping line" test "$(grep -c ' upnp: ' "$work/server.log")" = 1
check "miniupnpd forwards 7779 to the server, named by it" \
  grep -q '^TCP:7779:192.0.2.10:7778:[0-9]*:Rydval$' "$work/upnp.leases"
for who in Один Два; do
  "${inI[@]}" python3 "$here/wire_client.py" --host 203.0.113.1 --port 7779 --name "$who" --features \
    --key-delay 0.1 --seconds 120 --log "$work/wire-$who.log" </dev/null &
  extra_pids+=("$!")
done
"${inI[@]}" python3 "$here/wire_client.py" --host 203.0.113.1 --port 7779 --name "Зритель" --observer \
  --features --seconds 120 --log "$work/wire-watch.log" </dev/null &
extra_pids+=("$!")
check "a wire racer on the internet joins by the outside address" wait_for_line "$work/wire-Один.log" '^welcome [1-8]$' 30
check "a second wire racer joins" wait_for_line "$work/wire-Два.log" '^welcome [1-8]$' 30
check "a wire observer joins" wait_for_line "$work/wire-watch.log" '^welcome 9$' 30
check "the server sees them come from the internet side's address" \
  wait_for_line "$work/server.log" 'joined: observer 1 "Зритель" from 203\.0\.113\.20' 10
check "the server's race over the far link runs to its end" wait_for_line "$work/server.log" \
  'race 1 finished: 1\. (Один|Два) [0-9]+ зн/мин, 2\. (Один|Два) [0-9]+ зн/мин$' 60
wire_placed() { grep -q '^place [12]$' "$work/wire-Один.log" && grep -q '^place [12]$' "$work/wire-Два.log"; }
check "both wire racers are told their places" wait_until 10 wire_placed
stop_started=$(date +%s%N)
kill -TERM "$server_pid"
wait_exit "$server_pid" 5
stop_ms=$((($(date +%s%N) - stop_started) / 1000000))
wait "$server_pid"
server_status=$?
server_pid=""
echo "the server stopped $stop_ms ms after SIGTERM"
check "SIGTERM: the server exits with status 0 within 2 s" test "$server_status" = 0 -a "$stop_ms" -le 2000
check "the server logs the mapping's removal" grep -q 'upnp: the router was asked to remove the mapping' "$work/server.log"
check "the server's mapping is gone from miniupnpd after SIGTERM" wait_until 10 unmapped_in_router 7779
check "the neighbour's mapping is left alone" grep -q '^TCP:7778:192.0.2.11:7778:' "$work/upnp.leases"
check "the wire clients see the room close" wait_for_line "$work/wire-watch.log" '^end$' 10
neighbour_maps 7778 0
echo "phase 5 (room server) done $(($(date +%s) - started)) s into the run"

echo "internet_e2e took $(($(date +%s) - started)) s"
echo "internet_e2e: $E2E_PASSED passed, $E2E_FAILED failed"
[ "$E2E_FAILED" = 0 ]

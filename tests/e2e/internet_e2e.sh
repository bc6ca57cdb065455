#!/usr/bin/env bash
# A room hosted at home and opened through the router, over a far link.
# Three network namespaces of the run's own, addressed from the
# documentation ranges only:
#   home      192.0.2.10       the hosting game (and a LAN guest)
#   router    192.0.2.1 inside, 203.0.113.1 outside: NAT (nftables
#             masquerade) and Debian's real miniupnpd (UPnP IGD, NAT-PMP)
#   internet  203.0.113.20     the guests and the observer; 203.0.113.3/.4
#             a STUN server for miniupnpd
# The router's outside link delays every packet 80 ms +-20 ms each way and
# loses 1 % (wirefilter between two taps: this kernel has no netem).
# Steps: the host ticks "Открыть для интернета", miniupnpd maps its port,
# two racers and an observer join by the router's outside address, a race
# runs to its end with the same places everywhere and no remote car moving
# backwards on the observer's standings, the copy button copies the outside
# address, and closing the room removes the mapping. Then NAT-PMP alone
# (UPnP off in miniupnpd), no miniupnpd at all (the lobby's router line,
# and a guest at home still joins), and a carrier-grade outside address.
#
# NOTE: miniupnpd forwards ports from an outside address in a range it
# counts as reserved (the documentation ranges) only after a STUN check says
# that no NAT filters in front of it, and it refuses ext_ip= with such an
# address. stun_standin.py is that STUN server; for the carrier-grade case it
# reports 100.64.0.7 as the mapped address, since a real STUN server would
# need an interface on that range, and no traffic may go there.
# Usage: internet_e2e.sh PATH_TO_RYDVAL   (as root)
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib.sh"
game="$1"
text="tri kota i pes"
slow=250
refs="$here/../screens/ref"

if [ "$(id -u)" != 0 ]; then
  echo "internet_e2e: needs root for its network namespaces"
  exit 1
fi
# Xvfb, xdotool and this script live in a namespace with only loopback
# (lan_lib.sh starts the script again inside it); the games reach Xvfb
# through its socket file, which every network namespace sees.
. "$here/lan_lib.sh"
PATH="$PATH:/usr/sbin:/sbin"

run=$$
H="rydh$run" R="rydr$run" I="rydi$run"
work=$(mktemp -d "${TMPDIR:-/tmp}/rydval-internet.XXXXXX")
made_netns=()
extra_pids=()
internet_cleanup() {
  local f p n
  for f in "$work"/*.pid; do [ -f "$f" ] && kill "$(cat "$f")" 2>/dev/null; done
  for p in "${extra_pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${extra_pids[@]}"; do wait "$p" 2>/dev/null; done
  cleanup
  for n in "${made_netns[@]}"; do ip netns del "$n" 2>/dev/null; done
  rm -rf "$work"
}
trap internet_cleanup EXIT

# ---------------------------------------------------------------------------
# The network
# ---------------------------------------------------------------------------

net_up() {
  local n
  for n in "$H" "$R" "$I"; do
    ip netns add "$n" || return 1
    made_netns+=("$n")
    ip -n "$n" link set lo up
  done
  ip -n "$H" link add h0 type veth peer name r0 netns "$R" &&
    ip -n "$H" addr add 192.0.2.10/24 dev h0 && ip -n "$H" link set h0 up &&
    ip -n "$H" route add default via 192.0.2.1 &&
    ip -n "$R" addr add 192.0.2.1/24 dev r0 && ip -n "$R" link set r0 up &&
    ip netns exec "$R" sysctl -qw net.ipv4.ip_forward=1 || return 1
  # The far link: a tap in each namespace, each on a hub of its own, the two
  # hubs joined by wirefilter.
  ip -n "$R" tuntap add r1 mode tap && ip -n "$I" tuntap add i0 mode tap &&
    ip -n "$R" addr add 203.0.113.1/24 dev r1 && ip -n "$R" link set r1 up &&
    ip -n "$I" addr add 203.0.113.20/24 dev i0 && ip -n "$I" addr add 203.0.113.3/24 dev i0 &&
    ip -n "$I" addr add 203.0.113.4/24 dev i0 && ip -n "$I" link set i0 up || return 1
  ip netns exec "$R" vde_switch --daemon --pidfile "$work/hub-r.pid" --hub --tap r1 --sock "$work/hub-r" \
    </dev/null >"$work/hub-r.log" 2>&1 &&
    ip netns exec "$I" vde_switch --daemon --pidfile "$work/hub-i.pid" --hub --tap i0 --sock "$work/hub-i" \
      </dev/null >"$work/hub-i.log" 2>&1 || return 1
  wirefilter --daemon --pidfile "$work/wire.pid" -v "$work/hub-r:$work/hub-i" -d 80+20 -l 1 \
    </dev/null >"$work/wire.log" 2>&1 || return 1
  # The router's tables: NAT out of r1, and the chains miniupnpd fills.
  ip netns exec "$R" nft -f - <<'EOF'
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

stun_pid=""
start_stun() { # start_stun [MAPPED_ADDRESS]
  stop_stun
  ip netns exec "$I" python3 "$here/stun_standin.py" 203.0.113.3 203.0.113.4 --seconds 900 \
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
  ip netns exec "$R" miniupnpd -d -f "$work/miniupnpd.conf" -P "$work/miniupnpd-run.pid" >"$work/$2" 2>&1 &
  upnpd_pid=$!
  extra_pids+=("$upnpd_pid")
  wait_for_line "$work/$2" 'Port forwarding is now enabled' 20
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
    ip netns exec "$R" nft list chain inet filter prerouting_miniupnpd 2>/dev/null | grep -q "dport $1 dnat"
}
unmapped_in_router() { ! mapped_in_router "$1"; }

# ---------------------------------------------------------------------------
# Games in the namespaces
# ---------------------------------------------------------------------------

# Starts one instance in NS in a fresh folder, or again in the folder
# given; prints "PID WINDOW DIR".
launch_in() { # launch_in NS NAME [DIR]
  local dir="${3:-}" before win i pid
  if [ -z "$dir" ]; then
    dir=$(make_scratch)
    cp "$game" "$dir/rydval"
    printf 'name %s\nmode 0\nmap 0\nen 0\nfairy 0\ntextLength 0\n' "$2" >"$dir/profile.cfg"
    printf "sound 0\nvolume 0.7\nfullscreen 0\nshowFps 1\ncamera 0\n" >"$dir/settings.cfg"
  fi
  before=$(xdotool search --name '^Rydval$' 2>/dev/null | sort)
  (cd "$dir" && HOME="$dir/home" exec ip netns exec "$1" ./rydval >"$dir/game.log" 2>&1) &
  pid=$!
  for i in $(seq 1 300); do
    win=$(comm -13 <(echo "$before") <(xdotool search --name '^Rydval$' 2>/dev/null | sort) | head -n 1)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || { echo "launch_in: no window; the game said:" >&2; tail -n 20 "$dir/game.log" >&2; }
  echo "$pid ${win:-none} $dir"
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

# Window positions (1280 x 720 window).
LAN_INTERNET="640 528"  # LAN menu: the toggle row "Открыть для интернета"
LOBBY_INTERNET_COPY="545 145" # lobby (host): the outside address's "Скопировать"
INTERNET_LINE="195 130 700 24" # lobby (host): the second address line, x y w h

# Pixels of the internet line that differ from the screen check's image of
# the same lobby line (its LAN addresses differ, the second line does not).
line_differs_from() { # line_differs_from WINDOW REFERENCE
  local x y w h
  read -r x y w h <<<"$INTERNET_LINE"
  front "$1"
  import -window "$1" -crop "${w}x${h}+${x}+${y}" +repage "$work/line.png" 2>/dev/null
  convert "$2" -crop "${w}x${h}+${x}+${y}" +repage "$work/line-ref.png" 2>/dev/null
  compare -metric AE -fuzz 12% "$work/line.png" "$work/line-ref.png" null: 2>&1 | awk '{print int($1)}'
}
shows_line() { # shows_line WINDOW REFERENCE: at most a few pixels differ
  local d
  d=$(line_differs_from "$1" "$2")
  [ -n "$d" ] && [ "$d" -le 40 ]
}

clipboard() { xclip -o -selection clipboard 2>/dev/null; }
clipboard_is() { [ "$(clipboard)" = "$1" ]; }

# The filled length of each standings bar (rows 0..2) on a window, in pixels:
# the bar is 240 px from x = 560 at 1280 x 720, the unfilled part grey.
bars() { # bars WINDOW
  local row y
  raise_win "$1"
  for row in 0 1 2; do
    y=$((38 + 32 * row))
    import -window "$1" -crop "240x1+560+$y" -depth 8 txt:- 2>/dev/null | python3 -c '
import re, sys
n = 0
for line in sys.stdin:
    m = re.match(r"(\d+),\d+: \((\d+),(\d+),(\d+)", line)
    if not m:
        continue
    r, g, b = (int(v) for v in m.groups()[1:])
    if abs(r - 60) <= 10 and abs(g - 64) <= 10 and abs(b - 78) <= 10:
        break
    n += 1
print(n)'
  done | tr '\n' ' '
}
# The observer lists places, not bars: the bars are read on the host's and
# the first racer's screens, where every row but the first is a remote car.
samples=()
# NOTE: a racer's results cover its standings once it has finished, so
# only the screens of racers still typing are read (the rest count as full).
sample_bars() { # sample_bars WINDOW...: the racer's and the third's screens
  local w line=""
  for w in "$racer_win" "$third_win"; do
    if printf ' %s ' "$*" | grep -q " $w "; then line+="$(bars "$w")"; else line+="240 240 240 "; fi
  done
  samples+=("$line")
}
# True when no bar ever got shorter from one sample to the next.
never_backwards() {
  local prev="" cur i p c
  for cur in "${samples[@]}"; do
    if [ -n "$prev" ]; then
      read -r -a p <<<"$prev"
      read -r -a c <<<"$cur"
      for i in 0 1 2 3 4 5; do
        [ "${c[$i]:-0}" -ge "${p[$i]:-0}" ] || { echo "bar $i went back: $prev -> $cur" >&2; return 1; }
      done
    fi
    prev="$cur"
  done
}

# The car colours down the final standings (three rows), "r g b;" each.
result_rows() { # result_rows WINDOW
  local k
  raise_win "$1"
  for k in 0 1 2; do
    printf '%s;' "$(pix "$1" 250 $((263 + 38 * k)))"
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
# The same on the observer's list of places (its dots at the left).
observer_rows() { # observer_rows WINDOW
  local k
  raise_win "$1"
  for k in 0 1 2; do
    printf '%s;' "$(pix "$1" 29 $((143 + 31 * k)))"
  done
}

# ---------------------------------------------------------------------------
# The run
# ---------------------------------------------------------------------------

started=$(date +%s)
check "the run's own namespaces, veth, taps and tables come up" net_up
check "nothing but documentation addresses in the namespaces" bash -c "
  for n in $H $R $I; do ip -n \$n -o -4 addr show | awk '{print \$4}'; done |
    grep -vE '^(127\.0\.0\.1/8|192\.0\.2\.[0-9]+/24|203\.0\.113\.[0-9]+/24)\$' | grep -q . && exit 1; exit 0"
start_stun
check "miniupnpd starts and its STUN check enables forwarding" start_router yes miniupnpd-upnp.log

start_xvfb || { fail "Xvfb starts"; exit 1; }
read -r host_pid host_win host_dir < <(launch_in "$H" "Хозяин")
pids+=("$host_pid"); dirs+=("$host_dir")
read -r racer_pid racer_win racer_dir < <(launch_in "$I" "Гонщик")
pids+=("$racer_pid"); dirs+=("$racer_dir")
read -r third_pid third_win third_dir < <(launch_in "$I" "Третий")
pids+=("$third_pid"); dirs+=("$third_dir")
read -r watch_pid watch_win watch_dir < <(launch_in "$I" "Зритель")
pids+=("$watch_pid"); dirs+=("$watch_dir")
check "four game windows open across the namespaces" \
  test "$host_win" != none -a "$racer_win" != none -a "$third_win" != none -a "$watch_win" != none
sleep 2

# The host ticks the option, which is kept in extras.cfg, and opens the room.
click "$host_win" $MENU_LAN
click "$host_win" $LAN_INTERNET
sleep 1
snap "$host_win" internet-lan-menu
check "the option is on in extras.cfg" wait_for_line "$host_dir/extras.cfg" '^internet 1$' 10
check "the host's room opens" click_until "$host_win" $LAN_CREATE shows_lobby
check "miniupnpd maps the room's port (UPnP)" wait_until 30 mapped_in_router 7778
check "through UPnP, named by the game" grep -q '^TCP:7778:192.0.2.10:7778:[0-9]*:Rydval$' "$work/upnp.leases"
sleep 1
snap "$host_win" internet-lobby-mapped
echo "no copy yet" | xclip -i -selection clipboard
click "$host_win" $LOBBY_INTERNET_COPY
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
check "a racer on the internet enters the lobby" wait_until 40 shows_lobby "$racer_win"
click "$third_win" $MENU_LAN
join "$third_win" 203.0.113.1:7778
check "a second racer on the internet enters the lobby" wait_until 40 shows_lobby "$third_win"
click "$watch_win" $MENU_LAN
join "$watch_win" 203.0.113.1 observer
check "an observer on the internet enters the lobby" wait_until 40 shows_lobby "$watch_win"
click "$racer_win" $LOBBY_PRIMARY
click "$third_win" $LOBBY_PRIMARY
sleep 3
snap "$host_win" internet-lobby-full
check "the race starts on the host" click_until "$host_win" $LOBBY_PRIMARY shows_strip
check "the race starts on the first racer" wait_until 40 shows_strip "$racer_win"
check "the race starts on the second racer" wait_until 40 shows_strip "$third_win"
check "the host's countdown ends" wait_until 120 shows_first_box "$host_win"

# The host, then each racer types the text; the observer's standings are
# sampled between the pieces typed.
sample_bars "$racer_win" "$third_win"
front "$host_win"
type_text "${text:0:7}" "$slow"
sample_bars "$racer_win" "$third_win"
front "$host_win"
type_text "${text:7}" "$slow"
check "the host finishes first" wait_for_line "$host_dir/profile.cfg" '^hist [0-9]+ 100 1 0 0$' 60
sample_bars "$third_win"
check "the first racer's countdown has ended" wait_until 60 shows_first_box "$racer_win"
front "$racer_win"
type_text "${text:0:5}" "$slow"
sample_bars "$third_win"
front "$racer_win"
type_text "${text:5:5}" "$slow"
sample_bars "$third_win"
snap "$watch_win" internet-observer-race
front "$racer_win"
type_text "${text:10}" "$slow"
check "the first racer finishes second" wait_for_line "$racer_dir/profile.cfg" '^hist [0-9]+ 100 2 0 0$' 60
sample_bars
check "the second racer's countdown has ended" wait_until 60 shows_first_box "$third_win"
front "$third_win"
type_text "${text:0:7}" "$slow"
sample_bars
front "$third_win"
type_text "${text:7}" "$slow"
check "the second racer finishes third" wait_for_line "$third_dir/profile.cfg" '^hist [0-9]+ 100 3 0 0$' 60
sleep 2
sample_bars
echo "standings bars on the observer: $(printf '[%s] ' "${samples[@]}")"
check "no remote car moved backwards on the observer's standings" never_backwards
check "the bars were read at all (some sample short of the end)" bash -c "echo '${samples[0]}' | awk '{ for (i = 1; i <= 6; i++) if (\$i < 200) exit 0; exit 1 }'"
check "the observer records no race" test -z "$(grep '^hist' "$watch_dir/profile.cfg")"
sleep 4
host_rows=$(result_rows "$host_win")
snap "$host_win" internet-host-results
snap "$watch_win" internet-observer-results
echo "final standings colours: host $host_rows"
check "the results list three different cars" bash -c "
  IFS=';' read -r a b c _ <<<'$host_rows'; [ -n \"\$c\" ] && [ \"\$a\" != \"\$b\" ] && [ \"\$b\" != \"\$c\" ] && [ \"\$a\" != \"\$c\" ]"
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

# NAT-PMP alone: UPnP off in miniupnpd.
check "miniupnpd starts with NAT-PMP only" start_router no miniupnpd-natpmp.log
check "the host's room opens again" click_until "$host_win" $LAN_CREATE shows_lobby
check "miniupnpd maps the room's port (NAT-PMP)" wait_until 40 mapped_in_router 7778
check "through NAT-PMP" grep -q '^TCP:7778:192.0.2.10:7778:[0-9]*:NAT-PMP 7778 tcp$' "$work/upnp.leases"
sleep 1
snap "$host_win" internet-lobby-natpmp
echo "no copy yet" | xclip -i -selection clipboard
click "$host_win" $LOBBY_INTERNET_COPY
check "the copy button copies the outside address (NAT-PMP)" wait_until 5 clipboard_is "203.0.113.1:7778"
check "the racer is on the LAN menu since the first room closed" wait_until 30 shows_menu "$racer_win"
join "$racer_win" ""
check "a racer joins through the NAT-PMP mapping" wait_until 40 shows_lobby "$racer_win"
# Closing the window mid-room: the game's exit removes the mapping.
close_window "$host_win"
check "the host's game ends when its window closes mid-room" wait_exit "$host_pid" 20
check "the NAT-PMP mapping is gone once the game closed" wait_until 20 unmapped_in_router 7778
check "the racer is told the room closed" wait_until 40 shows_menu "$racer_win"
kill "$racer_pid" 2>/dev/null; wait "$racer_pid" 2>/dev/null
TOP=""
read -r host_pid host_win host_dir < <(launch_in "$H" "Хозяин" "$host_dir")
pids+=("$host_pid")
check "the host's game starts again" test "$host_win" != none
sleep 2
click "$host_win" $MENU_LAN

# No miniupnpd: the lobby says the router did not answer; the LAN works.
stop_router
read -r lan_pid lan_win lan_dir < <(launch_in "$H" "Сосед")
pids+=("$lan_pid"); dirs+=("$lan_dir")
check "the host's room opens without a router" click_until "$host_win" $LAN_CREATE shows_lobby
check "the lobby says the router did not answer" wait_until 30 shows_line "$host_win" "$refs/lobby-internet-no-router-1280x720.png"
snap "$host_win" internet-lobby-no-router
click "$lan_win" $MENU_LAN
join "$lan_win" 192.0.2.10
check "a guest at home still joins by the LAN address" wait_until 40 shows_lobby "$lan_win"
check "the host closes the room without a router" click_until "$host_win" $LOBBY_LEAVE shows_menu

# A carrier-grade outside address: miniupnpd learns 100.64.0.7 from STUN.
start_stun 100.64.0.7
check "miniupnpd starts behind a carrier-grade NAT" start_router yes miniupnpd-cgn.log
check "miniupnpd reports a carrier-grade outside address" grep -q 'public IP address 100.64.0.7' "$work/miniupnpd-cgn.log"
check "the host's room opens behind a carrier-grade NAT" click_until "$host_win" $LAN_CREATE shows_lobby
check "the lobby says the provider gives no outside address" wait_until 30 shows_line "$host_win" "$refs/lobby-internet-carrier-grade-1280x720.png"
snap "$host_win" internet-lobby-carrier-grade
check "nothing is mapped for a carrier-grade address" unmapped_in_router 7778
check "the host closes the last room" click_until "$host_win" $LOBBY_LEAVE shows_menu
front "$host_win"
press Escape Escape
check "the host leaves from the LAN menu" wait_exit "$host_pid" 30

echo "internet_e2e took $(($(date +%s) - started)) s"
echo "internet_e2e: $E2E_PASSED passed, $E2E_FAILED failed"
[ "$E2E_FAILED" = 0 ]

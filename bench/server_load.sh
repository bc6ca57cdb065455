#!/usr/bin/env bash
# The room server's cost on this machine: the CPU time per second of room
# time and the memory of rydval-server with 16 members racing (8 racers at
# 210-390 characters a minute and 8 observers, bench/room_load), beside an
# idle server in the same run; then 10 loaded servers side by side. Each
# server is its own process; the load is one more. Everything runs in a
# network namespace of its own with loopback only, so the servers' room
# announcements reach nothing. CPU comes from /proc/PID/schedstat (time on
# the CPU) over the measured stretch, memory from /proc/PID/status.
# Usage: bench/server_load.sh [BUILD_DIR] [SECONDS]   (default build, 60 s)
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
seconds="${2:-60}"
if [ -z "${RYDVAL_BENCH_NETNS:-}" ]; then
  flags=-rn
  [ "$(id -u)" = 0 ] && flags=-n
  exec unshare "$flags" env RYDVAL_BENCH_NETNS=1 bash -c \
    'PATH="$PATH:/usr/sbin:/sbin"; ip link set lo up && exec bash "$0" "$@"' "${BASH_SOURCE[0]}" "$@"
fi
server="$build/rydval-server"
load="$build/bench/room_load"
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"' EXIT

# Nanoseconds on the CPU (every program here runs one thread).
cpu_ns() { awk '{print $1}' "/proc/$1/schedstat"; }
memory_kb() { sed -n "s/^$2:[[:space:]]*\([0-9]*\) kB/\1/p" "/proc/$1/status"; }

start_server() { # start_server PORT: prints the pid
  "$server" --port "$1" --lead-in 2 >"$work/server-$1.log" 2>&1 &
  echo $!
}

# measure LOADED_PORTS IDLE_PORTS: servers on all of them, the load on the
# first list; one line per server.
measure() {
  local loaded="$1" idle="$2" port p
  declare -A pid before
  for port in $loaded $idle; do
    pid[$port]=$(start_server "$port")
    pids+=("${pid[$port]}")
  done
  sleep 1
  "$load" --ports "$(echo $loaded | tr ' ' ',')" --seconds $((seconds + 20)) --cpm 300 >"$work/load.log" 2>&1 &
  local load_pid=$!
  pids+=("$load_pid")
  sleep 10 # every room into its races
  for port in $loaded $idle; do before[$port]=$(cpu_ns "${pid[$port]}"); done
  local load_before
  load_before=$(cpu_ns "$load_pid")
  sleep "$seconds"
  for port in $loaded $idle; do
    p=${pid[$port]}
    local used=$(( $(cpu_ns "$p") - ${before[$port]} ))
    local kind=idle
    case " $loaded " in *" $port "*) kind="16 members" ;; esac
    printf '  port %s (%s): %6.2f ms CPU per room-second, %5d kB resident (peak %d kB), %s races\n' \
      "$port" "$kind" "$(echo "$used / 1000000 / $seconds" | bc -l)" "$(memory_kb "$p" VmRSS)" \
      "$(memory_kb "$p" VmHWM)" "$(grep -c 'started:' "$work/server-$port.log")"
  done
  printf '  the load itself: %.2f ms CPU per second\n' \
    "$(echo "($(cpu_ns "$load_pid") - $load_before) / 1000000 / $seconds" | bc -l)"
  wait "$load_pid"
  sed 's/^/  /' "$work/load.log"
  for port in $loaded $idle; do kill -TERM "${pid[$port]}" 2>/dev/null; done
  wait 2>/dev/null
}

echo "One server with 16 members beside an idle one, $seconds s:"
measure "7800" "7801"
echo "Ten servers with 16 members each, side by side, $seconds s:"
measure "$(seq -s ' ' 7810 7819)" ""

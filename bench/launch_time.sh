#!/usr/bin/env bash
# Whole-process start-up: time from launching the game to its first frame on
# screen (the window mapped with the first drawing), over several runs under
# Xvfb. Usage: bench/launch_time.sh PATH_TO_RYDVAL [RUNS]
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$here/tests/e2e/lib.sh"
game="$1"
runs="${2:-5}"
start_xvfb || exit 1
dir=$(make_scratch)
cp "$game" "$dir/rydval"
printf 'name Bench\n' > "$dir/profile.cfg"
for i in $(seq 1 "$runs"); do
  t0=$(date +%s.%N)
  start_game "$dir"
  # The window is mapped once the first frame has been swapped.
  xdotool search --sync --onlyvisible --name '^Rydval$' >/dev/null 2>&1
  t1=$(date +%s.%N)
  echo "run $i: $(echo "$t1 - $t0" | bc) s to the first frame"
  stop_game
done
stop_xvfb
rm -rf "$dir"

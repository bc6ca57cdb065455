#!/usr/bin/env bash
# Key-to-screen latency in a single-player race on each map under Xvfb at
# 1280x720: bench/key_latency_probe presses the race text's next character
# with XTest and reads the text strip every millisecond until the yellow box
# leaves that character, for KEYS keys (default 200) a race. Printed per map
# beside the frame time the software renderer counted over the same keys
# (Mesa's own count, GALLIUM_HUD, not drawn). Not a test: run it by hand.
#
# The profile races the first tale in its 1000-character version, so that
# the text outlasts the keys. As in bench/race_fps.sh the game runs without
# a sound device (the ALSA null device has no clock, and the audio thread
# would take a whole core from the renderer).
#
# Usage: bench/key_latency.sh PATH_TO_RYDVAL PATH_TO_PROBE [KEYS] [SAMPLES_DIR]
# SAMPLES_DIR, when given, receives each map's samples (key, ms) and the
# probe's whole output. KEY_LATENCY_MAPS="0 2" in the environment races only
# those maps (0 Зелёная долина, 1 Пустыня, 2 Снежные горы, 3 Город), and
# KEY_LATENCY_PROBE_ARGS="--poll-us 10000" passes options to the probe.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$here/tests/e2e/lib.sh"
game="$1"
probe="$2"
keys="${3:-200}"
keep="${4:-}"
names=("Зелёная долина" "Пустыня" "Снежные горы" "Город")

# The driver's dump: the frame rate every half second, and each frame's time.
fps_file="fps"
frame_file="frametime_(ms)"
# Lines of a dump so far.
dumped() { [ -f "$1" ] && wc -l < "$1" || echo 0; }
# The mean and the median of lines FROM+1..TO of a dump: "MEAN MEDIAN".
dump_stats() { # dump_stats FILE FROM TO
  sed -n "$(($2 + 1)),$3p" "$1" 2>/dev/null | sort -g |
    awk '{ v[NR] = $1; s += $1 } END { if (NR) printf "%.1f %.1f", s / NR, v[int((NR + 1) / 2)]; else printf "? ?" }'
}

start_xvfb || exit 1
dir=$(make_scratch)
trap 'stop_game; stop_xvfb; rm -rf "$dir"' EXIT
printf 'pcm.!default { type hw card 99 }\nctl.!default { type hw card 99 }\n' > "$dir/home/.asoundrc"
cp "$game" "$dir/rydval"
[ -n "$keep" ] && mkdir -p "$keep"
status=0
# Names last: printf pads by bytes, and the names are Cyrillic.
printf '%5s %7s %7s %7s %15s %7s %5s  %s\n' "keys" "p50 ms" "p95 ms" "max ms" "frame ms: mean" "median" "FPS" "map"
for m in ${KEY_LATENCY_MAPS:-0 1 2 3}; do
  # mode 0 (race), tale 0 in its fifth length (1000 characters).
  printf 'name Bench\nmode 0\nmap %d\nfairy 0\ntextLength 4\n' "$m" > "$dir/profile.cfg"
  printf 'sound 0\nvolume 0.800000\nfullscreen 0\nshowFps 0\ncamera 0\n' > "$dir/settings.cfg"
  hud="$dir/hud-$m"
  mkdir -p "$hud"
  GALLIUM_HUD=fps,frametime GALLIUM_HUD_VISIBLE=false GALLIUM_HUD_PERIOD=0.5 GALLIUM_HUD_DUMP_DIR="$hud" \
    start_game "$dir"
  if ! wait_window 30; then
    echo "${names[$m]}: no window"
    stop_game
    status=1
    continue
  fi
  key Return # main menu -> race setup
  sleep 0.5
  key Return # start
  if ! wait_racing 180; then
    echo "${names[$m]}: the race did not start"
    stop_game
    status=1
    continue
  fi
  fromFrame=$(dumped "$hud/$frame_file")
  fromFps=$(dumped "$hud/$fps_file")
  # shellcheck disable=SC2086 # the extra options are words of their own
  timeout 600 "$probe" --window "$GAME_WIN" --keys "$keys" --tale 0 --length 4 \
    --samples "$dir/samples-$m" ${KEY_LATENCY_PROBE_ARGS:-} > "$dir/probe-$m" 2>&1 || status=1
  toFrame=$(dumped "$hud/$frame_file")
  toFps=$(dumped "$hud/$fps_file")
  stop_game
  [ -n "$keep" ] && cp "$dir/samples-$m" "$keep/samples-$m" 2>/dev/null && cp "$dir/probe-$m" "$keep/probe-$m"
  read -r _ n _ _ _ p50 _ _ p95 _ _ max _ < <(grep '^keys ' "$dir/probe-$m") || true
  read -r frameMean frameMedian < <(dump_stats "$hud/$frame_file" "$fromFrame" "$toFrame")
  read -r fpsMean _ < <(dump_stats "$hud/$fps_file" "$fromFps" "$toFps")
  printf '%5s %7s %7s %7s %15s %7s %5s  %s\n' "${n:-?}" "${p50:-?}" "${p95:-?}" "${max:-?}" "$frameMean" \
    "$frameMedian" "$fpsMean" "${names[$m]}"
  grep -v '^keys ' "$dir/probe-$m" | sed "s/^/  /"
done
exit "$status"

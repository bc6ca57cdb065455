#!/usr/bin/env bash
# The game's own frame-rate counter (settings showFps 1) in a single-player
# race on each map under Xvfb: the counter is cut out of the window on the
# grid just after the start and again midway through the typed text, and
# all cuts go into one picture to read. Not a test: run it by hand.
#
# The game runs without a sound device, as on a machine without a sound
# card: the end-to-end runs' ALSA null device has no clock, so the audio
# thread would write to it as fast as it can and take a whole core from the
# renderer, which no real device does.
#
# With Mesa, the driver's own count of frames is dumped too (GALLIUM_HUD,
# not drawn) and its means on the grid and while typing are printed.
# Usage: bench/race_fps.sh PATH_TO_RYDVAL OUTPUT.png [LABEL]
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$here/tests/e2e/lib.sh"
game="$1"
out="$2"
label="${3:-$(basename "$game")}"
tale="Колобок ушёл от бабушки и деда. В лесу его нашла лиса."
names=("Зелёная долина" "Пустыня" "Снежные горы" "Город")

# Lines of the driver's dump so far (it writes one every half second).
dumped() { [ -f "$1/fps" ] && wc -l < "$1/fps" || echo 0; }
# The mean of lines FROM+1..TO of a dump.
dump_mean() {
  awk -v a="$2" -v b="$3" 'NR > a && NR <= b { s += $1; n++ } END { if (n) printf "%.0f", s / n; else printf "?" }' "$1/fps" 2>/dev/null
}

start_xvfb || exit 1
dir=$(make_scratch)
printf 'pcm.!default { type hw card 99 }\nctl.!default { type hw card 99 }\n' > "$dir/home/.asoundrc"
cp "$game" "$dir/rydval"
cuts=()
for m in 0 1 2 3; do
  printf 'name Bench\nmap %d\n' "$m" > "$dir/profile.cfg"
  printf 'sound 0\nvolume 0.800000\nfullscreen 0\nshowFps 1\ncamera 0\n' > "$dir/settings.cfg"
  hud="$dir/hud-$m"
  mkdir -p "$hud"
  GALLIUM_HUD=fps GALLIUM_HUD_VISIBLE=false GALLIUM_HUD_PERIOD=0.5 GALLIUM_HUD_DUMP_DIR="$hud" start_game "$dir"
  wait_window 30 || { echo "map $m: no window"; stop_game; continue; }
  key Return # main menu -> race setup
  sleep 0.5
  key Return # start
  wait_racing 180 || echo "map $m: the race did not start"
  gridFrom=$(dumped "$hud")
  sleep 3
  import -window "$GAME_WIN" -crop 100x26+1180+694 +repage "$dir/grid-$m.png" 2>/dev/null
  typeFrom=$(dumped "$hud")
  type_text "$tale" 70
  typeTo=$(dumped "$hud")
  sleep 1
  import -window "$GAME_WIN" -crop 100x26+1180+694 +repage "$dir/mid-$m.png" 2>/dev/null
  stop_game
  if [ -s "$hud/fps" ]; then
    echo "${names[$m]}: driver's count $(dump_mean "$hud" "$gridFrom" "$typeFrom") FPS on the grid," \
      "$(dump_mean "$hud" "$typeFrom" "$typeTo") FPS while typing"
  fi
  # The two cuts side by side, widened on the left for the map's name
  # (-extent: -splice on an appended pair leaves the width unchanged).
  convert "$dir/grid-$m.png" "$dir/mid-$m.png" +append +repage -background white -gravity east -extent 360x26 \
    -gravity west -font DejaVu-Sans -annotate +4+0 "${names[$m]}" "$dir/row-$m.png" 2>/dev/null
  cuts+=("$dir/row-$m.png")
done
convert -background white -font DejaVu-Sans -gravity center label:"$label (grid, midway)" "${cuts[@]}" -append "$out"
stop_xvfb
rm -rf "$dir"
echo "wrote $out"

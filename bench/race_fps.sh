#!/usr/bin/env bash
# The game's own frame-rate counter (settings showFps 1) in a single-player
# race on each map under Xvfb: the counter is cut out of the window on the
# grid just after the start and again midway through the typed text, and
# all cuts go into one picture to read. Not a test: run it by hand.
# Usage: bench/race_fps.sh PATH_TO_RYDVAL OUTPUT.png [LABEL]
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$here/tests/e2e/lib.sh"
game="$1"
out="$2"
label="${3:-$(basename "$game")}"
tale="Колобок ушёл от бабушки и деда. В лесу его нашла лиса."
names=("Зелёная долина" "Пустыня" "Снежные горы" "Город")

start_xvfb || exit 1
dir=$(make_scratch)
cp "$game" "$dir/rydval"
cuts=()
for m in 0 1 2 3; do
  printf 'name Bench\nmap %d\n' "$m" > "$dir/profile.cfg"
  printf 'sound 0\nvolume 0.800000\nfullscreen 0\nshowFps 1\ncamera 0\n' > "$dir/settings.cfg"
  start_game "$dir"
  wait_window 30 || { echo "map $m: no window"; stop_game; continue; }
  key Return # main menu -> race setup
  sleep 0.5
  key Return # start
  wait_racing 180 || echo "map $m: the race did not start"
  sleep 3
  import -window "$GAME_WIN" -crop 100x26+1180+694 +repage "$dir/grid-$m.png" 2>/dev/null
  type_text "$tale" 70
  sleep 1
  import -window "$GAME_WIN" -crop 100x26+1180+694 +repage "$dir/mid-$m.png" 2>/dev/null
  stop_game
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

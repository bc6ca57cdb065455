#!/usr/bin/env bash
# Replays, played as a player goes: a race typed at 1280x720 writes one
# replay into replays/ whose own result is the profile's; "Повтор" on the
# results plays it back at four times the speed to results that show the
# race's speed, accuracy and time pixel for pixel; Esc goes back to the
# results. Then at 1024x640 the records' "Повторы" list it first and play
# it, and a table of damaged files each say "Повтор повреждён" in the
# status line when clicked, the folder left as it was.
# Usage: replay_e2e.sh PATH_TO_RYDVAL
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib.sh"
game="$1"
started=$(date +%s)

start_xvfb || { fail "Xvfb starts"; exit 1; }
dir=$(make_scratch)
cp "$game" "$dir/rydval"
printf 'name Тест\nmap 0\n' > "$dir/profile.cfg"

# The mean colour of a window rectangle is the green of a primary button.
is_green() { # is_green X Y W H
  local r g b
  read -r r g b <<<"$(window_color "$@")"
  [ "${g%.*}" -gt 110 ] 2>/dev/null && [ "${g%.*}" -gt $(( ${r%.*} + 50 )) ]
}
# ... is the red of the status line's text (a light red on the dark panel).
is_reddish() { # is_reddish X Y W H
  local r g b
  read -r r g b <<<"$(window_color "$@")"
  [ "${r%.*}" -gt $(( ${g%.*} + 12 )) ] 2>/dev/null && [ "${r%.*}" -gt $(( ${b%.*} + 12 )) ]
}
not() { ! "$@"; }

# Share (0..1) of a window rectangle's pixels within 12 % of a colour.
colour_share() { # colour_share X Y W H COLOUR
  import -window "$GAME_WIN" -crop "${3}x${4}+${1}+${2}" +repage png:- 2>/dev/null |
    convert - -fuzz 12% -fill white -opaque "$5" -fill black +opaque white -colorspace gray \
      -format '%[fx:mean]' info: 2>/dev/null
}
# How much of the viewer's timeline has been played (blue), 0..1.
played_share() { colour_share $(box viewer.timeline) 'rgb(90,180,255)'; }
viewer_shows() { awk -v s="$(played_share)" 'BEGIN { exit !(s > 0) }'; }
# Whether the timeline grows over a second and a half: the replay plays.
timeline_grows() {
  local a b
  a=$(played_share); sleep 1.5; b=$(played_share)
  echo "played share of the timeline: $a, then $b"
  awk -v a="$a" -v b="$b" 'BEGIN { exit !(b > a + 0.005) }'
}
# Whether the strip, raised above the viewer's panel, boxes a character in yellow.
strip_box() {
  awk -v s="$(colour_share $(box viewer.strip) 'rgb(255,225,110)')" 'BEGIN { exit !(s > 0.001) }'
}
# The results' "Ещё раз" is there: its face is green.
results_show() { is_green $(box results.again); }

# The value area of results card K (0 speed, 1 accuracy, 2 time) cut out of
# a screenshot of the window.
card() { # card SHOT K OUT
  local x y w h
  read -r x y w h <<<"$(box "results.figure.$2")"
  convert "$1" -crop "${w}x${h}+${x}+${y}" +repage "$3"
}
# Pixels of two images that differ by more than a tenth.
differing() { # differing A B
  compare -metric AE -fuzz 10% "$1" "$2" null: 2>&1 | cut -d' ' -f1
}
same_image() { [ "$(differing "$1" "$2")" -le 20 ] 2>/dev/null; }

# The replay file's own result: speed, accuracy, time in ms and place, and
# whether its magic and checksum hold.
replay_result() { # replay_result FILE
  python3 - "$1" <<'PY'
import struct, sys, zlib
b = open(sys.argv[1], "rb").read()
ok = b[:4] == b"RYDR" and struct.unpack("<I", b[-4:])[0] == zlib.crc32(b[:-4])
speed, accuracy, time_ms, errors, place = struct.unpack("<IBIIB", b[-18:-4])
print(speed, accuracy, time_ms, place, "ok" if ok else "bad")
PY
}

# ---------------------------------------------------------------------------
# A race and its replay at 1280x720
# ---------------------------------------------------------------------------

start_game "$dir"
wait_window 30 || { fail "window"; stop_game; stop_xvfb; exit 1; }
load_layout 1280x720 || { fail "the layout of 1280x720"; stop_game; stop_xvfb; exit 1; }
key Return            # main menu -> new race setup
sleep 0.5
key Return            # start: the countdown begins
check "the countdown ends" wait_racing 120
# One wrong key on the way, so the timeline has a mistake to mark.
type_text "${first_tale:0:12}щ${first_tale:12}" 70
check "the finish is recorded" wait_for_line "$dir/profile.cfg" '^races 1$' 30
sleep 6               # the results view opens 1.2 s of race time after the finish
check "the results show" wait_until 20 results_show
shot_window replay-results
results="$E2E_SHOTS/replay-results.png"

files=("$dir"/replays/*.rydr)
check "the race wrote one replay into replays/" [ "${#files[@]}" = 1 -a -f "${files[0]}" ]
read -r rspeed racc rtime rplace rok <<<"$(replay_result "${files[0]}")"
hist=$(grep -m1 '^hist ' "$dir/profile.cfg")
read -r _ hspeed hacc hplace _ <<<"$hist"
check "the replay's magic and checksum hold" [ "$rok" = ok ]
check "the replay's speed is the profile's ($rspeed, $hist)" [ "$rspeed" = "$hspeed" ]
check "the replay's accuracy is the profile's ($racc)" [ "$racc" = "$hacc" ]
check "the replay's place is the profile's ($rplace)" [ "$rplace" = "$hplace" ]

click_in $(point results.replay)   # "Повтор"
check "the viewer opens with its timeline" wait_until 20 viewer_shows
check "the replay plays: its timeline grows" timeline_grows
check "the strip boxes the character due, above the viewer's panel" wait_until 20 strip_box
shot_window replay-playing
key 4                 # four times the speed
check "the replay plays to its results" wait_until 40 results_show
sleep 1               # fully faded in
shot_window replay-end
ended="$E2E_SHOTS/replay-end.png"
names=(speed accuracy time)
for k in 0 1 2; do
  card "$results" $k "$dir/race-$k.png"
  card "$ended" $k "$dir/replay-$k.png"
  check "the replay shows the race's ${names[$k]}" same_image "$dir/race-$k.png" "$dir/replay-$k.png"
done
check "the card comparison tells figures apart" not same_image "$dir/race-0.png" "$dir/replay-1.png"

key Escape            # back to the results of the race
sleep 1
shot_window replay-back
card "$E2E_SHOTS/replay-back.png" 0 "$dir/back-0.png"
check "Esc goes back to the race's results" same_image "$dir/race-0.png" "$dir/back-0.png"
check "the results are still there" results_show
key Escape            # results -> main menu
sleep 0.5

# ---------------------------------------------------------------------------
# The list at 1024x640, and damaged files
# ---------------------------------------------------------------------------

python3 - "${files[0]}" "$dir/replays" <<'PY'
import struct, sys, zlib
good = open(sys.argv[1], "rb").read()
def signed(b):
    return b[:-4] + struct.pack("<I", zlib.crc32(b[:-4]))
cases = {
    "2020-01-01_00-00-01_01.rydr": good[: len(good) // 2],                      # cut short
    "2020-01-01_00-00-02_01.rydr": good[:30] + bytes([good[30] ^ 0x55]) + good[31:],  # checksum
    "2020-01-01_00-00-03_01.rydr": signed(good[:4] + b"\x02\x00" + good[6:]),    # version 2
    "2020-01-01_00-00-04_01.rydr": signed(good[:-4] + b"\x00" + good[-4:]),      # trailing byte
}
for name, data in cases.items():
    open(sys.argv[2] + "/" + name, "wb").write(data)
PY
before=$(cd "$dir/replays" && sha1sum -- * | sort)

xdotool windowsize "$GAME_WIN" 1024 640
sleep 1.5
load_layout "$(window_size)" || fail "the layout of $(window_size)"
click_in $(point main.records)   # "Рекорды"
sleep 1
open_list() { click_in $(point records.replays); sleep 1; }   # "Повторы"
open_list
shot_window replay-list
status_red() { is_reddish $(box list.status); }
check "the list opens without a status" not status_red
click_in $(point list.row.0)   # the race, the newest
check "the list's first row opens the viewer" wait_until 20 viewer_shows
check "the list's replay plays" timeline_grows
shot_window replay-from-list
key Escape            # back to the list
sleep 1
shot_window replay-list-again
check "Esc goes back to the list" not status_red

for k in 1 2 3 4; do
  click_in $(point "list.row.$k")
  sleep 1
  shot_window "replay-damaged-$k"
  check "damaged file $k: «Повтор повреждён» in the status line" status_red
  check "damaged file $k: no viewer opens" not viewer_shows
  key Escape          # list -> records; the list is read again when it opens
  open_list
done
after=$(cd "$dir/replays" && sha1sum -- * | sort)
check "the folder is as it was" [ "$before" = "$after" ]

key Escape            # list -> records
key Escape            # records -> main menu
key Escape            # main menu -> exit
check "the game exits cleanly" exits_cleanly 15

stop_xvfb
rm -rf "$dir"
# A layout name looked up but not printed fails the run.
if [ -n "${E2E_LAYOUT_MISSES:-}" ]; then
  while read -r miss; do fail "$miss"; done <"$E2E_LAYOUT_MISSES"
  rm -f "$E2E_LAYOUT_MISSES"
fi
echo "e2e-replay: $E2E_PASSED passed, $E2E_FAILED failed in $(( $(date +%s) - started )) s"
[ "$E2E_FAILED" = 0 ]

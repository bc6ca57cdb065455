#!/usr/bin/env bash
# Challenge codes and result cards, the way two friends use them. In game
# folder A (1280x720) Катя races «Репка» on the snowy mountains slowly;
# "Поделиться" puts a RYDVAL1: code on the X clipboard and the same line
# into replays/*.rydrep; "Карточка" writes a 1200x630 PNG into cards/ and
# puts the summary line on the clipboard. In game folder B (1024x640) Оля
# has a table of damaged codes on the clipboard, each "Принять вызов"
# saying "Код вызова повреждён" with no "Принять" and nothing changed;
# then Катя's code: the preview, "Принять", her text raced faster on her
# map against her ghost, and the results say Оля won; last, Катя's .rydrep
# file dropped on the menu opens its preview.
# Usage: challenge_e2e.sh PATH_TO_RYDVAL [PATH_TO_XDND_DROP]
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib.sh"
game="$1"
drop_tool="${2:-$(dirname "$game")/tests/xdnd_drop}"
started=$(date +%s)

e2e_start e2e-challenge
e2e_scratch "$game"
folder_a="$dir"
e2e_profile Катя 'map 2' 'fairy 1' 'car 3'
e2e_scratch "$game"
folder_b="$dir"
e2e_profile Оля 'map 0' 'car 8'

# The X clipboard: what it holds, and a file's bytes put on it by an xclip
# that serves them until the next one takes over (ended at the end).
clipboard() { timeout 5 xclip -o -selection clipboard 2>/dev/null; }
CLIP_PID=""
set_clipboard() { # set_clipboard FILE
  [ -n "$CLIP_PID" ] && kill "$CLIP_PID" 2>/dev/null && wait "$CLIP_PID" 2>/dev/null
  xclip -quiet -selection clipboard -i "$1" >/dev/null 2>&1 &
  CLIP_PID=$!
  E2E_PIDS+=("$CLIP_PID")
  sleep 0.5
}

# The mean colour of a window rectangle: a primary button's green, a status
# line's red, the challenge line's green band.
is_green() { # is_green X Y W H
  local r g b
  read -r r g b <<<"$(window_color "$@")"
  [ "${g%.*}" -gt 90 ] 2>/dev/null && [ "${g%.*}" -gt $(( ${r%.*} + 40 )) ]
}
is_reddish() { # is_reddish X Y W H
  local r g b
  read -r r g b <<<"$(window_color "$@")"
  [ "${r%.*}" -gt $(( ${g%.*} + 12 )) ] 2>/dev/null && [ "${r%.*}" -gt $(( ${b%.*} + 12 )) ]
}
not() { ! "$@"; }
# Pixels of a window rectangle whose colour passes an ImageMagick -fx test.
count_pixels() { # count_pixels X Y W H FX
  import -window "$GAME_WIN" -crop "${3}x${4}+${1}+${2}" +repage png:- 2>/dev/null |
    convert - -fx "$5 ? 1 : 0" -format '%[fx:round(mean*w*h)]' info: 2>/dev/null
}
# The results' status line in its green: something was done.
status_done() { [ "$(count_pixels $(box results.status) 'g>0.8 && r<0.7 && b<0.75')" -gt 20 ] 2>/dev/null; }
results_show() { is_green $(box results.again); }
preview_accepts() { is_green $(box challenge.accept); }
preview_damaged() { is_reddish $(box challenge.status); }

# The race text a challenge code holds (its replay's text field).
code_text() { # code_text FILE
  python3 - "$1" <<'PY'
import base64, struct, sys, zlib
line = "".join(open(sys.argv[1], encoding="utf-8-sig").read().split())
packed = base64.urlsafe_b64decode(line[len("RYDVAL1:"):] + "=" * (-len(line) % 4))
replay = zlib.decompress(packed[9:], -15)
title = replay[19]
at = 20 + title
size = struct.unpack("<H", replay[at:at + 2])[0]
print(replay[at + 2:at + 2 + size].decode("utf-8"))
PY
}

# ---------------------------------------------------------------------------
# A: Катя races and shares
# ---------------------------------------------------------------------------

dir="$folder_a"
e2e_open 30 || { fail "A: the window opens"; exit 1; }
load_layout 1280x720 || { fail "the layout of 1280x720"; exit 1; }
start_race_from_menu challenge-a
tale_a="Дед вырастил репку. Вся семья дружно тянула репку. Лишь когда подошла мышка, репка вылезла из земли."
type_text "$tale_a" 170
check "A: the finish is recorded" wait_for_line "$dir/profile.cfg" '^races 1$' 40
check "A: the results show" wait_until 20 results_show
read -r _ speed_a accuracy_a place_a _ <<<"$(grep -m1 '^hist ' "$dir/profile.cfg")"

click_in $(point results.share)   # "Поделиться"
sleep 1
clipboard >"$dir/../code-a.txt"
code_a=$(cat "$dir/../code-a.txt")
check "A: «Поделиться» puts one RYDVAL1: line on the clipboard" \
  grep -qxE 'RYDVAL1:[A-Za-z0-9_-]+' "$dir/../code-a.txt"
echo "the code of a ${#tale_a}-character race: ${#code_a} characters"
check "A: the code is short enough for a chat (${#code_a} characters)" [ "${#code_a}" -lt 2000 ]
rydrep=("$dir"/replays/*.rydrep)
check "A: one .rydrep file in replays/" [ "${#rydrep[@]}" = 1 -a -f "${rydrep[0]}" ]
check "A: the file holds the clipboard's line" [ "$(cat "${rydrep[0]}")" = "$code_a" ]
check "A: the code holds the race's text" [ "$(code_text "$dir/../code-a.txt")" = "$tale_a" ]
check "A: the status line says so" status_done
shot_window challenge-a-shared

click_in $(point results.card)    # "Карточка"
sleep 1
cards=("$dir"/cards/*.png)
check "A: «Карточка» writes one PNG into cards/" [ "${#cards[@]}" = 1 -a -f "${cards[0]}" ]
check "A: the card is a 1200x630 PNG" [ "$(identify -format '%m %wx%h' "${cards[0]}" 2>/dev/null)" = "PNG 1200x630" ]
[ -f "${cards[0]}" ] && cp "${cards[0]}" "$E2E_SHOTS/challenge-card.png"
summary_a="Rydval · Снежные горы · Репка, ${#tale_a} зн. · $speed_a зн/мин · $accuracy_a % · $place_a-е место · $(date +%d.%m.%Y)"
summary=$(clipboard)
echo "summary: $summary"
check "A: the summary line is on the clipboard" [ "$summary" = "$summary_a" ]
key Escape            # results -> main menu
key Escape            # main menu -> exit
check "A: the game exits cleanly" exits_cleanly 15

# ---------------------------------------------------------------------------
# B: Оля, damaged codes first
# ---------------------------------------------------------------------------

dir="$folder_b"
python3 - "$folder_a/../code-a.txt" "$dir/.." <<'PY'
import base64, struct, sys, zlib
code = open(sys.argv[1]).read().strip()
out = sys.argv[2]
body = code[len("RYDVAL1:"):]
packed = base64.urlsafe_b64decode(body + "=" * (-len(body) % 4))
def encode(b):
    return "RYDVAL1:" + base64.urlsafe_b64encode(b).decode().rstrip("=")
z = zlib.compressobj(9, zlib.DEFLATED, -15)
bomb = z.compress(b"\0" * (64 << 20)) + z.flush()
cases = {
    "garbage": "Привет! Давай наперегонки?",
    "cut": code[: len(code) // 2],
    "checksum": encode(packed[:5] + bytes([packed[5] ^ 1]) + packed[6:]),
    "bomb": encode(b"\x01" + struct.pack("<II", 900000, 0) + bomb),
}
for name, text in cases.items():
    open(f"{out}/bad-{name}.txt", "w").write(text)
PY
e2e_open 30 || { fail "B: the window opens"; exit 1; }
xdotool windowsize "$GAME_WIN" 1024 640
sleep 1.5
load_layout "$(window_size)" || fail "the layout of $(window_size)"
before=$(cd "$dir" && sha1sum -- profile.cfg)
for bad in garbage cut checksum bomb; do
  set_clipboard "$dir/../bad-$bad.txt"
  click_in $(point main.challenge)   # "Принять вызов"
  sleep 1
  shot_window "challenge-b-$bad"
  check "B: a $bad code: «Код вызова повреждён»" wait_until 5 preview_damaged
  check "B: a $bad code: no «Принять»" not preview_accepts
  key Return          # accepts nothing
  check "B: a $bad code: Enter starts no race" preview_damaged
  key Escape          # preview -> main menu
done
check "B: the damaged codes changed nothing" [ "$before" = "$(cd "$dir" && sha1sum -- profile.cfg)" ]
check "B: the damaged codes wrote nothing" [ ! -e "$dir/replays" ]

# ---------------------------------------------------------------------------
# B: Катя's code, raced
# ---------------------------------------------------------------------------

set_clipboard "$folder_a/../code-a.txt"
click_in $(point main.challenge)     # "Принять вызов"
check "B: Катя's code shows its preview with «Принять»" wait_until 5 preview_accepts
check "B: no status on the preview" not preview_damaged
shot_window challenge-b-preview
check "B: the log names the challenge" \
  wait_for_line "$dir/game.log" "CHALLENGE: Вызов от Катя: $speed_a зн/мин, Снежные горы, Репка" 5
click_in $(point challenge.accept)   # "Принять"
sleep 1.5
shot_window challenge-b-countdown
check "B: the challenge's race starts" wait_racing 120
half=$(( ${#tale_a} / 2 ))
type_text "${tale_a:0:$half}" 60
shot_window challenge-b-midrace
type_text "${tale_a:$half}" 60
check "B: the finish is recorded" wait_for_line "$dir/profile.cfg" '^races 1$' 40
check "B: the results show" wait_until 20 results_show
sleep 1
shot_window challenge-b-results
check "B: the results say Оля won (green line)" is_green $(box results.challenge_line)
check "B: the log says by how much" wait_for_line "$dir/game.log" 'CHALLENGE: Вызов выигран: Катя отстаёт на [0-9]+\.[0-9] с' 5
read -r _ _ _ _ map_b mode_b <<<"$(grep -m1 '^hist ' "$dir/profile.cfg")"
check "B: the race counts as a race on Катя's map ($map_b, mode $mode_b)" [ "$map_b" = 2 -a "$mode_b" = 0 ]
check "B: the ghost's run, faster than none, is the map's record ghost" grep -qx 'map 2' "$dir/ghosts.cfg"
key Escape            # results -> main menu

# A .rydrep file dropped on the menu opens its preview.
if [ -x "$drop_tool" ]; then
  cp "${rydrep[0]}" "$dir/../Катя.rydrep"
  read -r cx cy <<<"$(point main.solo)"
  check "B: the window takes a dropped .rydrep file" "$drop_tool" "$GAME_WIN" "$cx" "$cy" "$dir/../Катя.rydrep"
  check "B: the dropped file opens its preview" wait_until 5 preview_accepts
  shot_window challenge-b-dropped
  key Escape          # preview -> main menu
else
  fail "B: the drag source $drop_tool is built"
fi
key Escape            # main menu -> exit
check "B: the game exits cleanly" exits_cleanly 15

echo "challenge e2e took $(( $(date +%s) - started )) s"
e2e_finish

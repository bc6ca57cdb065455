#!/usr/bin/env bash
# The race clock on a slow machine: the game in full screen on a large
# screen with its software renderer held to one core draws well under 20
# frames a second, and a tale typed at a steady pace by the wall clock must
# be recorded at that pace. The recorded time runs from the start signal to
# the last key, so the start is watched closely (the strip's yellow box round
# the first character, read every few milliseconds) and the keys follow it at
# once; the expected speed allows for the watch's interval and a frame or two
# at either end, and the recorded one must come within 3 % of it.
# Usage: slow_clock_e2e.sh PATH_TO_RYDVAL
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib.sh"
game="$1"

tale="$first_tale"
pace_ms=160 # between two keys

# Watches the strip's box round the first character (the spot wait_racing
# reads) until it turns yellow; prints the wall-clock time of the last look
# that saw no box and of the first that saw it. Fails after TIMEOUT_S.
watch_start() { # watch_start WINDOW X Y TIMEOUT_S
  python3 - "$@" <<'PY'
import ctypes, sys, time
x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XGetPixel.restype = ctypes.c_ulong
x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
x11.XDestroyImage.argtypes = [ctypes.c_void_p]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit(1)
window, x, y, limit = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
w, h = 6, 3
deadline = time.time() + limit
before = time.time()
while time.time() < deadline:
    now = time.time()
    image = x11.XGetImage(display, window, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
    if image:
        r = g = b = 0
        for j in range(h):
            for i in range(w):
                p = x11.XGetPixel(image, i, j)
                r += (p >> 16) & 255
                g += (p >> 8) & 255
                b += p & 255
        x11.XDestroyImage(image)
        n = w * h
        if r / n > 200 and g / n > 180 and b / n < 160:
            print("%.3f %.3f" % (before, now))
            sys.exit(0)
    before = now
    time.sleep(0.005)
sys.exit(1)
PY
}

# The mean of the driver's frame counts (one line each half second) from
# line FROM+1 on.
mean_fps() { # mean_fps FILE FROM
  awk -v a="$2" 'NR > a { s += $1; n++ } END { if (n) printf "%.1f", s / n }' "$1" 2>/dev/null
}

screen_w=${SLOW_SCREEN_W:-3840}
screen_h=${SLOW_SCREEN_H:-2160}
XVFB_SCREEN=${screen_w}x${screen_h} e2e_start e2e-slow-clock
e2e_scratch "$game"
# No sound device: the null device has no clock and its thread would take
# the one core from the renderer, which a real sound card never does.
printf 'pcm.!default { type hw card 99 }\nctl.!default { type hw card 99 }\n' > "$dir/home/.asoundrc"
e2e_profile Тест 'map 0'
printf 'sound 0\nvolume 0.800000\nfullscreen 1\nshowFps 1\ncamera 0\n' > "$dir/settings.cfg"
mkdir -p "$dir/hud"

# llvmpipe without its worker threads, the whole game on one core.
(cd "$dir" && HOME="$dir/home" LP_NUM_THREADS=0 GALLIUM_HUD=fps GALLIUM_HUD_VISIBLE=false \
  GALLIUM_HUD_PERIOD=0.5 GALLIUM_HUD_DUMP_DIR="$dir/hud" exec taskset -c 0 ./rydval >"$dir/game.log" 2>&1) &
GAME_PID=$!

if wait_window 60; then
  key Return # main menu -> new race setup
  sleep 0.5
  key Return # start: the countdown begins
  size=$(window_size)
  check "the game runs in full screen on the large screen" test "$size" = "${screen_w}x$screen_h"
  # The spot wait_racing reads: a band of the box round the first character.
  load_layout "$size" || fail "the $size layout"
  read -r sx sy <<<"$(point race.text_start)"
  sx=$(( sx + 1 )); sy=$(( sy + 30 ))
  seen=$(watch_start "$GAME_WIN" "$sx" "$sy" 60)
  if [ -n "$seen" ]; then
    read -r before start <<<"$seen"
    from=$(wc -l < "$dir/hud/fps" 2>/dev/null || echo 0)
    syms=$(python3 -c 'import sys; print(" ".join("U%04X" % ord(c) for c in sys.argv[1]))' "$tale")
    last="${syms##* }"
    # shellcheck disable=SC2086
    xdotool key --delay "$pace_ms" ${syms% *}
    sleep "$(echo "$pace_ms" | awk '{ printf "%.3f", $1 / 1000 }')"
    end=$(date +%s.%N)
    xdotool key "$last"
    fps=$(mean_fps "$dir/hud/fps" "$from")
    shot_window slow-clock-typed
    wait_for_line "$dir/profile.cfg" '^races 1$' 30 || fail "the finish is recorded"
    speed=$(sed -n 's/^hist \([0-9]*\) .*/\1/p' "$dir/profile.cfg" | head -n 1)
    echo "frame rate while typing: ${fps:-unknown} FPS (the driver's count)"
    check "the frame rate is slow: under 20 FPS" awk -v f="${fps:-99}" 'BEGIN { exit !(f > 0 && f < 20) }'
    # The recorded time runs from the start signal to the frame that reads
    # the last key. The signal came before the first look that saw the box
    # and after the last look without it less two frames (the one it fell
    # in and the one that drew it); the last key went out just after "end"
    # and its frame ended within 0.05 s and a frame of it.
    read -r shortest longest <<<"$(awk -v b="$before" -v s="$start" -v e="$end" -v fps="${fps:-10}" \
      'BEGIN { f = (fps > 0 ? 1 / fps : 0.1); printf "%.3f %.3f", e - s, e + 0.05 + f - (b - 2 * f) }')"
    echo "start seen $(awk -v b="$before" -v s="$start" 'BEGIN { printf "%.3f", s - b }') s after the last" \
      "look without it; typed in $shortest..$longest s by the wall clock:" \
      "$(awk -v a="$shortest" -v b="$longest" 'BEGIN { printf "%.0f..%.0f", 6000 / b, 6000 / a }') зн/мин," \
      "${speed:-none} recorded"
    check "the recorded speed is the typed pace within 3 %" awk -v v="${speed:-0}" -v lo="$shortest" -v hi="$longest" \
      'BEGIN { exit !(v >= 0.97 * 6000 / hi && v <= 1.03 * 6000 / lo) }'
  else
    fail "the race starts"
  fi
  stop_game
else
  fail "window"
  stop_game
fi

e2e_finish

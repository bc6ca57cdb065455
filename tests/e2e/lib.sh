# Helpers for end-to-end runs of the real game under Xvfb, driven with
# xdotool the way a player would. Sourced by the e2e scripts.
set -u
export LC_ALL=C.UTF-8

# The text a default profile races: the first tale in its 100-character
# version.
first_tale="Колобок ушёл от бабушки и деда. В лесу его нашла лиса. Она хвалила песню и обманом схватила беглеца."

E2E_PASSED=${E2E_PASSED:-0}
E2E_FAILED=${E2E_FAILED:-0}
E2E_SHOTS=${E2E_SHOTS:-${TMPDIR:-/tmp}/rydval-shots}
mkdir -p "$E2E_SHOTS"

pass() { E2E_PASSED=$((E2E_PASSED + 1)); echo "PASS: $*"; }
fail() { E2E_FAILED=$((E2E_FAILED + 1)); echo "FAIL: $*"; }
check() { # check "what" command...
  local what="$1"; shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

# Starts an X server on a free display; sets DISPLAY and XVFB_PID. The
# server picks the display itself (-displayfd), so runs started at the same
# moment on one machine never end up sharing a display. Its screen is
# 1600x900 unless XVFB_SCREEN gives another size (WIDTHxHEIGHT).
start_xvfb() {
  local out n i
  out=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-1600x900}x24" -nolisten tcp -noreset 3>"$out" >/dev/null 2>&1 &
  XVFB_PID=$!
  for i in $(seq 1 100); do
    n=$(head -n 1 "$out" 2>/dev/null)
    if [ -n "$n" ] && xdpyinfo -display ":$n" >/dev/null 2>&1; then
      rm -f "$out"
      export DISPLAY=":$n"
      setup_keymap
      return 0
    fi
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$out"
  kill "$XVFB_PID" 2>/dev/null
  echo "could not start Xvfb" >&2
  return 1
}

# Gives every Cyrillic letter a key of its own (small letter plain, capital
# with Shift) before any game starts. Without this, xdotool borrows one spare
# key and remaps it for each new character, and a busy game can read a key
# press against the previous mapping.
setup_keymap() {
  local script="" i
  for i in $(seq 0 31); do
    script+="keycode $((210 + i)) = $(printf 'U%04X U%04X' $((0x430 + i)) $((0x410 + i)))"$'\n'
  done
  script+="keycode 242 = U0451 U0401"$'\n'
  printf '%s' "$script" | xmodmap -
}

# Sets the display scale that programs started from now on read, the way a
# desktop's scaling setting does on X11: the Xft.dpi resource, 96 for 100 %
# (192 for 200 %). It lasts as long as the server: start_xvfb's -noreset
# keeps it after xrdb disconnects.
set_xft_dpi() { # set_xft_dpi DPI
  echo "Xft.dpi: $1" | xrdb -nocpp -merge && xrdb -query | grep -q "^Xft.dpi:[[:space:]]*$1\$"
}

stop_xvfb() {
  [ -n "${XVFB_PID:-}" ] || return 0
  kill "$XVFB_PID" 2>/dev/null
  wait "$XVFB_PID" 2>/dev/null
  XVFB_PID=""
}

# A scratch folder with its own copy of the game (the game keeps its files
# next to the executable) and a HOME whose ALSA default is the null device.
make_scratch() {
  local dir
  dir=$(mktemp -d "${TMPDIR:-/tmp}/rydval-e2e.XXXXXX")
  mkdir -p "$dir/home"
  printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' > "$dir/home/.asoundrc"
  echo "$dir"
}

# Starts the game from a folder; sets GAME_PID; output goes to game.log (or
# LOG in the folder). An EXE ending in .exe runs under wine, in the prefix
# of make_wineprefix.
start_game() { # start_game DIR [EXE [LOG]]
  local dir="$1" exe="${2:-rydval}" log="${3:-game.log}"
  case "$exe" in
    *.exe) (cd "$dir" && exec wine "$exe" >"$dir/$log" 2>&1) & ;;
    *) (cd "$dir" && HOME="$dir/home" exec "./$exe" >"$dir/$log" 2>&1) & ;;
  esac
  GAME_PID=$!
}

# Waits for the game window and focuses it; sets GAME_WIN.
wait_window() { # wait_window [TIMEOUT_S]
  local limit=$(( ${1:-30} * 10 )) i
  GAME_WIN=""
  for i in $(seq 1 "$limit"); do
    GAME_WIN=$(xdotool search --name '^Rydval$' 2>/dev/null | head -n 1)
    [ -n "$GAME_WIN" ] && break
    sleep 0.1
  done
  [ -n "$GAME_WIN" ] || return 1
  xdotool windowactivate "$GAME_WIN" 2>/dev/null || true
  xdotool windowfocus "$GAME_WIN" 2>/dev/null || true
  sleep 1.5
}

# Waits until a file holds a line matching a pattern.
wait_for_line() { # wait_for_line FILE REGEX [TIMEOUT_S]
  local limit=$(( ${3:-10} * 10 )) i
  for i in $(seq 1 "$limit"); do
    grep -qE "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

escape_until_exit() { # escape_until_exit TRIES: Esc, then up to 10 s for the game to end
  local i
  for i in $(seq 1 "$1"); do
    key Escape
    wait_exit "$GAME_PID" 10 && return 0
  done
  return 1
}

# Waits until a probe holds; a loaded machine may be slow to get there.
wait_until() { # wait_until TIMEOUT_S PROBE ARGS...
  local limit=$(( $1 * 2 )) i
  shift
  for i in $(seq 1 "$limit"); do
    "$@" && return 0
    sleep 0.5
  done
  return 1
}

wait_exit() { # wait_exit PID [TIMEOUT_S]
  local limit=$(( ${2:-10} * 10 )) i
  for i in $(seq 1 "$limit"); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

# Waits for the game to end by itself and says how it ended: true only for
# exit status 0 within the time. A crash (a signal or another status) or a
# hang (the game is then stopped) is false, with the reason printed.
exits_cleanly() { # exits_cleanly [TIMEOUT_S] [PID]   (default: GAME_PID)
  local limit="${1:-10}" pid="${2:-$GAME_PID}" status
  if ! wait_exit "$pid" "$limit"; then
    echo "the game ($pid) was still running after $limit s" >&2
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    [ "$pid" = "${GAME_PID:-}" ] && GAME_PID=""
    return 1
  fi
  wait "$pid" 2>/dev/null
  status=$?
  [ "$pid" = "${GAME_PID:-}" ] && GAME_PID=""
  if [ "$status" != 0 ]; then
    echo "the game ($pid) ended with status $status" >&2
    return 1
  fi
}

# Presses keys one by one, each held long enough for a slow frame to see it
# (a press and release inside one frame would be missed by key-state polling).
key() {
  local k
  for k in "$@"; do
    xdotool keydown "$k"; sleep 0.45; xdotool keyup "$k"; sleep 0.25
  done
  sleep 0.2
}

# Types UTF-8 text one keysym per character (U+XXXX), slower than the frame rate.
type_text() { # type_text TEXT [DELAY_MS]
  local text="$1" delay="${2:-60}"
  local syms
  syms=$(python3 -c 'import sys; print(" ".join("U%04X" % ord(c) for c in sys.argv[1]))' "$text")
  # shellcheck disable=SC2086
  xdotool key --delay "$delay" $syms
}

# A left click held long enough for a slow frame to see the press.
click_at() {
  xdotool mousemove "$1" "$2"; sleep 0.4
  xdotool mousedown 1; sleep 0.45; xdotool mouseup 1; sleep 0.3
}

shot() { # shot NAME
  import -window root "$E2E_SHOTS/$1.png" 2>/dev/null || true
}

# Mean colour of a screen rectangle as "r g b".
region_color() { # region_color X Y W H
  import -window root -crop "${3}x${4}+${1}+${2}" +repage png:- 2>/dev/null |
    convert - -scale '1x1!' -depth 8 txt:- 2>/dev/null |
    sed -n '2p' | sed -E 's/.*\(([0-9.]+),([0-9.]+),([0-9.]+).*/\1 \2 \3/' | cut -d' ' -f1-3
}

# Asks a window to close the way a window manager does when the player clicks
# the title bar's close button: a WM_DELETE_WINDOW client message (there is no
# window manager under Xvfb to send it, and xdotool cannot).
close_window() { # close_window WINDOW
  python3 - "$1" <<'PY'
import ctypes, sys
x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit(1)
event = Event()
event.xclient.type = 33  # ClientMessage
event.xclient.window = int(sys.argv[1])
event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.xclient.format = 32
event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
ok = x11.XSendEvent(display, event.xclient.window, 0, 0, ctypes.byref(event))
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XFlush(display)
sys.exit(0 if ok else 1)
PY
}

stop_game() {
  [ -n "${GAME_PID:-}" ] || return 0
  kill "$GAME_PID" 2>/dev/null
  wait "$GAME_PID" 2>/dev/null
  GAME_PID=""
}

# Window-relative mouse click: click_in X Y (pixels inside the game window).
click_in() {
  local geo x y
  geo=$(xdotool getwindowgeometry --shell "$GAME_WIN")
  x=$(echo "$geo" | sed -n 's/^X=//p'); y=$(echo "$geo" | sed -n 's/^Y=//p')
  click_at $((x + $1)) $((y + $2))
}

# Screenshot of the game window only.
shot_window() { # shot_window NAME
  import -window "$GAME_WIN" "$E2E_SHOTS/$1.png" 2>/dev/null || true
}

# Mean colour of a rectangle of the game window as "r g b".
window_color() { # window_color X Y W H
  import -window "$GAME_WIN" -crop "${3}x${4}+${1}+${2}" +repage png:- 2>/dev/null |
    convert - -scale '1x1!' -depth 8 txt:- 2>/dev/null |
    sed -n '2p' | sed -E 's/^[^(]*\(([0-9.]+),([0-9.]+),([0-9.]+).*/\1 \2 \3/'
}

# The game window's size as "WIDTHxHEIGHT".
window_size() { # window_size [WINDOW]   (default: GAME_WIN)
  local geo
  geo=$(xdotool getwindowgeometry --shell "${1:-$GAME_WIN}")
  echo "$(echo "$geo" | sed -n 's/^WIDTH=//p')x$(echo "$geo" | sed -n 's/^HEIGHT=//p')"
}

# Waits until the race is running: the text strip then boxes the character
# to type in yellow (a loaded machine may take long to start the game and
# draw the countdown's frames).
wait_racing() { # wait_racing [TIMEOUT_S]
  local limit=$(( ${1:-90} * 2 )) i c r g b
  # A thin band of the box round the first character, above its underline.
  local sx sy
  load_layout "$(window_size)" || return 1
  read -r sx sy <<<"$(point race.text_start)"
  sx=$(( sx + 1 )); sy=$(( sy + 30 ))
  for i in $(seq 1 "$limit"); do
    c=$(window_color "$sx" "$sy" 6 3)
    read -r r g b <<<"$c"
    if [ "${r%.*}" -gt 200 ] 2>/dev/null && [ "${g%.*}" -gt 180 ] && [ "${b%.*}" -lt 160 ]; then return 0; fi
    sleep 0.5
  done
  return 1
}

# From the main menu through the setup screen into a single-player race: a
# screenshot PREFIX-countdown of the countdown, then waits for the start.
start_race_from_menu() { # start_race_from_menu PREFIX
  key Return            # main menu -> new race setup
  sleep 0.5
  key Return            # start: the countdown begins
  sleep 1.5
  shot_window "$1-countdown"
  wait_racing 120 || fail "$1: the countdown ends"
}

# A scratch wine prefix for the Windows build (the first start initialises
# it), with DejaVu standing in for Arial in its fonts folder as a Windows
# machine has Arial with Cyrillic. Exports WINEPREFIX and quiets wine; the
# run's cleanup ends its wine server.
make_wineprefix() { # make_wineprefix DIR
  E2E_WINE=1
  export WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  wineboot -i >/dev/null 2>&1
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$WINEPREFIX/drive_c/windows/Fonts/arial.ttf"
}

# Ends the wine processes of the current prefix (its own wineserver).
stop_wine() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null
  return 0
}

# ---------------------------------------------------------------------------
# Where the screens put things
# ---------------------------------------------------------------------------

# The click points come from the layout functions the screens draw with:
# screen_check --layout WxH prints them, one a line: "NAME X Y" for a point
# (a target's centre, or the place the name says) and "NAME.box X Y W H" for
# a rectangle, in window pixels (tests/screens/screen_check.cpp). The tool is
# RYDVAL_SCREEN_CHECK, else the one built next to the game under test
# (BUILD/tests/screen_check for BUILD/rydval), else the source tree's build/.
E2E_LIB_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
LAYOUT=""
LAYOUT_SIZE=""
layout_tool() {
  local candidate
  for candidate in "${RYDVAL_SCREEN_CHECK:-}" "$(dirname "${game:-/nonexistent/rydval}")/tests/screen_check" \
    "$E2E_LIB_DIR/../../build/tests/screen_check"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then echo "$candidate"; return 0; fi
  done
  echo "no screen_check to read the layout from: build it, or set RYDVAL_SCREEN_CHECK" >&2
  return 1
}

# Reads the click points of a window of that size (once per size in a row).
load_layout() { # load_layout WIDTHxHEIGHT
  [ "$LAYOUT_SIZE" = "$1" ] && return 0
  local tool
  tool=$(layout_tool) || return 1
  LAYOUT=$("$tool" --layout "$1") || { echo "screen_check --layout $1 failed" >&2; return 1; }
  LAYOUT_SIZE="$1"
  # A name looked up but not printed is recorded here (the lookups run in
  # command substitutions) and fails the run at e2e_finish.
  [ -n "${E2E_LAYOUT_MISSES:-}" ] || E2E_LAYOUT_MISSES=$(mktemp "${TMPDIR:-/tmp}/rydval-layout.XXXXXX")
}

# "X Y" of a point of the loaded layout; box NAME gives "X Y W H".
point() { # point NAME
  local line
  line=$(awk -v name="$1" '$1 == name { $1 = ""; print substr($0, 2); exit }' <<<"$LAYOUT")
  if [ -z "$line" ]; then
    echo "layout $LAYOUT_SIZE has no $1" >&2
    [ -n "${E2E_LAYOUT_MISSES:-}" ] && echo "layout $LAYOUT_SIZE has no $1" >>"$E2E_LAYOUT_MISSES"
    echo "-1 -1 0 0"
    return 1
  fi
  echo "$line"
}
box() { point "$1.box"; }

# ---------------------------------------------------------------------------
# The shared start and end of a run
# ---------------------------------------------------------------------------

E2E_NAME=${E2E_NAME:-e2e}
E2E_DIRS=()     # scratch folders removed at the end
E2E_PIDS=()     # processes ended at the end (beside GAME_PID)
E2E_CLEANUPS=() # functions run first at the end (a helper library's own)
E2E_WINE=""

# Ends what the run started: the helpers' cleanups, its processes and the
# game, wine (when make_wineprefix made a prefix), the X server, and its
# scratch folders.
e2e_cleanup() {
  local f p d
  for f in "${E2E_CLEANUPS[@]}"; do "$f"; done
  for p in "${E2E_PIDS[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${E2E_PIDS[@]}"; do wait "$p" 2>/dev/null; done
  stop_game
  [ -n "$E2E_WINE" ] && stop_wine
  stop_xvfb
  for d in "${E2E_DIRS[@]}"; do rm -rf "$d"; done
  [ -n "${E2E_LAYOUT_MISSES:-}" ] && rm -f "$E2E_LAYOUT_MISSES"
  return 0
}

# An X server for the run, or the run ends here as failed.
e2e_display() { # e2e_display   (XVFB_SCREEN=WxH for another screen size)
  start_xvfb || { fail "Xvfb starts"; exit 1; }
}

# The start of a run: its name for the summary line, its cleanup on exit,
# and an X server unless "nodisplay" is given.
e2e_start() { # e2e_start NAME [nodisplay]
  E2E_NAME="$1"
  trap e2e_cleanup EXIT
  [ -n "${E2E_LAYOUT_MISSES:-}" ] || E2E_LAYOUT_MISSES=$(mktemp "${TMPDIR:-/tmp}/rydval-layout.XXXXXX")
  [ "${2:-}" = nodisplay ] || e2e_display
}

# A scratch folder for the run in $dir (removed at the end), with the game
# copied into it when one is given (a .exe keeps its name, else "rydval").
e2e_scratch() { # e2e_scratch [GAME...]
  local g
  dir=$(make_scratch)
  E2E_DIRS+=("$dir")
  for g in "$@"; do
    case "$g" in
      *.exe) cp "$g" "$dir/rydval.exe" ;;
      *) cp "$g" "$dir/rydval" ;;
    esac
  done
}

# profile.cfg in $dir: the player's name, then one more line per argument.
e2e_profile() { # e2e_profile NAME [LINE...]
  local line
  printf 'name %s\n' "$1" >"$dir/profile.cfg"
  shift
  for line in "$@"; do printf '%s\n' "$line" >>"$dir/profile.cfg"; done
}

# Starts the game from $dir and waits for its window (the time the
# Windows build needs under wine is longer: give it).
e2e_open() { # e2e_open [TIMEOUT_S [EXE]]
  start_game "$dir" "${2:-rydval}"
  wait_window "${1:-30}"
}

# The summary line; true when no check failed and every layout name
# looked up was there.
e2e_finish() {
  local miss
  if [ -n "${E2E_LAYOUT_MISSES:-}" ] && [ -s "$E2E_LAYOUT_MISSES" ]; then
    while read -r miss; do fail "$miss"; done <"$E2E_LAYOUT_MISSES"
    : >"$E2E_LAYOUT_MISSES"
  fi
  echo "$E2E_NAME: $E2E_PASSED passed, $E2E_FAILED failed"
  [ "$E2E_FAILED" = 0 ]
}

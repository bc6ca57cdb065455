#!/usr/bin/env bash
# Runs the screen check under an X server of its own: every state at 100 %,
# then the scaled states at 150 % and 200 % in servers whose Xft.dpi (144,
# 192) gives the window that display scale, on screens big enough for
# 1280x720 logical pixels at 200 %. The world shots (--world) are 100 % only.
# Usage: check.sh PATH_TO_SCREEN_CHECK [screen_check options...]
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/../e2e/lib.sh"
exe="$1"
shift

start_xvfb || { echo "screen check: could not start Xvfb"; exit 1; }
trap 'stop_xvfb' EXIT
"$exe" "$@"
status=$?
case " $* " in *" --world "*) exit "$status" ;; esac

for scaled in "144 1.5" "192 2"; do
  read -r dpi scale <<<"$scaled"
  stop_xvfb
  XVFB_SCREEN=2600x1500 start_xvfb || { echo "screen check: could not start Xvfb"; exit 1; }
  set_xft_dpi "$dpi" || { echo "screen check: could not set Xft.dpi $dpi"; exit 1; }
  "$exe" --scale "$scale" "$@" || status=1
done
exit "$status"

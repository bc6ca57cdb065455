#!/usr/bin/env bash
# Runs the screen check under an X server of its own.
# Usage: check.sh PATH_TO_SCREEN_CHECK [screen_check options...]
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/../e2e/lib.sh"
exe="$1"
shift

start_xvfb || { echo "screen check: could not start Xvfb"; exit 1; }
trap 'stop_xvfb' EXIT
"$exe" "$@"

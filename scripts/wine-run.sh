#!/usr/bin/env bash
# Runs a Windows program under wine: the emulator CMake uses for the Windows
# test executables. A private prefix (RYDVAL_WINEPREFIX, default next to this
# checkout's Windows build), no wine debug output, and a HOME whose ALSA
# default is the null device so a test that opens audio hears nothing.
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="${RYDVAL_WINEPREFIX:-$here/build-windows/wineprefix}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
home="$WINEPREFIX.home"
if [ ! -f "$home/.asoundrc" ]; then
  mkdir -p "$home"
  printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' >"$home/.asoundrc"
fi
export HOME="$home"
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=wine64
exec "$wine" "$@"

#!/usr/bin/env bash
# Regenerates the screen check's reference images (tests/screens/ref) from
# the current code, under an X server of its own. Run it only after a
# deliberate change to what a screen shows, then look at every image that
# changed before committing it.
# Usage: update-screens.sh [--only TEXT]   (TEXT picks the states by name)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target screen_check
bash "$here/tests/screens/check.sh" "$build/tests/screen_check" --update "$@"
git -C "$here" status --short -- tests/screens/ref

#!/usr/bin/env bash
# Installs what the build and the tests need, only what is missing.
# Unattended: no prompts; sudo is used for apt only when not root.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  build-essential cmake ninja-build pkg-config dpkg-dev ca-certificates
  libx11-dev libxcursor-dev libxi-dev libxinerama-dev libxrandr-dev libgl-dev
  libgtest-dev libbenchmark-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  wine wine64
  xvfb xdotool x11-utils x11-xserver-utils imagemagick fonts-dejavu-core
  clang-14 libclang-rt-14-dev
)

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -q
  as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

"$here/scripts/build-raylib.sh"

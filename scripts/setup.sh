#!/usr/bin/env bash
# Installs what the build and the tests need, only what is missing.
# Unattended: no prompts; sudo is used for apt only when not root.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  build-essential cmake ninja-build pkg-config dpkg-dev ca-certificates
  libx11-dev libxcursor-dev libxi-dev libxinerama-dev libxrandr-dev libgl-dev
  libgtest-dev libbenchmark-dev libxtst-dev libxext-dev
  libminiupnpc-dev libnatpmp-dev libsodium-dev zlib1g-dev autoconf automake libtool make
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  libz-mingw-w64-dev
  wine wine64
  xvfb xdotool x11-utils x11-xserver-utils imagemagick fonts-dejavu-core
  miniupnpd-nftables nftables xclip vde-switch vde-wirefilter
  clang-14 libclang-rt-14-dev
  python3 bc iproute2 procps
)

# Every program that the scripts, the tests and the benchmarks run, with the
# package that brings it; checked below once the packages are in, so that a
# missing install step fails here in one line before any build or test.
# (miniupnpd and nft live in /usr/sbin, which only root's PATH holds, so the
# check looks there too.)
commands=(
  apt-get:apt dpkg-query:dpkg dpkg-source:dpkg-dev
  cmake:cmake ctest:cmake ninja:ninja-build c++:build-essential
  x86_64-w64-mingw32-g++:g++-mingw-w64-x86-64-posix x86_64-w64-mingw32-objdump:binutils-mingw-w64-x86-64
  x86_64-w64-mingw32-windres:binutils-mingw-w64-x86-64 x86_64-w64-mingw32-strip:binutils-mingw-w64-x86-64
  x86_64-w64-mingw32-gcc-posix:gcc-mingw-w64-x86-64-posix x86_64-w64-mingw32-ar:binutils-mingw-w64-x86-64
  strip:binutils
  clang++-14:clang-14
  autoreconf:autoconf aclocal:automake automake:automake libtoolize:libtool make:make
  wine:wine wineboot:wine wineserver:wine
  Xvfb:xvfb xdpyinfo:x11-utils xmodmap:x11-xserver-utils xrdb:x11-xserver-utils xdotool:xdotool
  miniupnpd:miniupnpd-nftables nft:nftables xclip:xclip vde_switch:vde-switch wirefilter:vde-wirefilter
  compare:imagemagick sysctl:procps
  import:imagemagick convert:imagemagick identify:imagemagick
  python3:python3 bc:bc flock:util-linux unshare:util-linux nsenter:util-linux findmnt:util-linux awk:mawk sed:sed grep:grep
  ip:iproute2 tc:iproute2 mount:mount find:findutils
  timeout:coreutils mktemp:coreutils nproc:coreutils tee:coreutils date:coreutils seq:coreutils
  sort:coreutils comm:coreutils head:coreutils tail:coreutils cut:coreutils tr:coreutils
  basename:coreutils dirname:coreutils cat:coreutils cp:coreutils ls:coreutils mkdir:coreutils
  rm:coreutils sleep:coreutils id:coreutils od:coreutils cmp:diffutils
  wc:coreutils env:coreutils mv:coreutils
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

absent=()
for entry in "${commands[@]}"; do
  PATH="$PATH:/usr/sbin:/sbin" command -v "${entry%%:*}" >/dev/null 2>&1 || absent+=("${entry%%:*} (package ${entry#*:})")
done
if [ ${#absent[@]} -gt 0 ]; then
  echo "setup: missing after install: ${absent[*]}" >&2
  exit 1
fi

"$here/scripts/build-deps.sh"

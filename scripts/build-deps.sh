#!/usr/bin/env bash
# Builds the libraries that Debian 12 does not ship in a form the builds can
# link, into a cache outside the repository, from Debian source packages
# (verified by apt through a private configuration, never touching the
# machine's own):
#   raylib 6.x and GLFW 3.4 from newer suites: GLFW goes back into raylib's
#     src/external/glfw, and static libraries are built for Linux (X11) and
#     for Windows (mingw-w64, posix threads) into linux/ and windows/;
#   miniupnpc, libnatpmp and libsodium from bookworm, the versions Debian 12's
#     -dev packages hold for the Linux build: static libraries for Windows
#     into windows-net/. (zlib comes ready for both builds from apt.)
# Each part is built only when it is missing; a second run only checks the
# cache and takes a moment.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs=$(nproc 2>/dev/null || echo 2)
if [ "$jobs" -gt 8 ]; then jobs=8; fi

cache="${RYDVAL_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/rydval-deps}"
linux_lib="$cache/linux/lib/libraylib.a"
win_lib="$cache/windows/lib/libraylib.a"
net_prefix="$cache/windows-net"
# Raised whenever the recipe of the network part changes, so that a cache
# built by an older recipe is built again.
net_recipe=1

raylib_cached() {
  [ -f "$linux_lib" ] && [ -f "$win_lib" ] && [ -f "$cache/versions" ]
}
net_cached() {
  [ -f "$net_prefix/lib/libminiupnpc.a" ] && [ -f "$net_prefix/lib/libnatpmp.a" ] &&
    [ -f "$net_prefix/lib/libsodium.a" ] && [ -f "$cache/net-versions" ] &&
    [ "$(head -n 1 "$cache/net-versions")" = "recipe $net_recipe" ]
}

if raylib_cached && net_cached; then
  exit 0
fi

mkdir -p "$cache"
# One build at a time per cache: a second run waits here, then finds the
# parts the first one built.
exec 9>"$cache/build.lock"
flock 9

# The archive's address comes from the machine's own apt sources.
uri=""
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  uri=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)
fi
if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
  uri=$(awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' /etc/apt/sources.list)
fi
if [ -z "$uri" ]; then
  echo "build-deps: no Debian archive address found in the apt sources" >&2
  exit 1
fi
keyring=/usr/share/keyrings/debian-archive-keyring.gpg

# private_apt WORK SUITE...: an apt configuration of its own in WORK that
# reads the source lists of the given suites; fills apt_opts and updates.
apt_opts=()
private_apt() {
  local work="$1" suite
  shift
  mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/parts"
  : >"$work/sources.list"
  for suite in "$@"; do
    echo "deb-src [signed-by=$keyring] $uri $suite main" >>"$work/sources.list"
  done
  apt_opts=(
    -o "Dir::Etc::SourceList=$work/sources.list"
    -o "Dir::Etc::SourceParts=$work/parts"
    -o "Dir::State::Lists=$work/lists"
    -o "Dir::Cache=$work/cache"
    -o "APT::Get::List-Cleanup=0"
  )
  apt-get "${apt_opts[@]}" update -q
}

mingw_cc=x86_64-w64-mingw32-gcc-posix
mingw_ar=x86_64-w64-mingw32-ar

# ---------------------------------------------------------------------------
# raylib and GLFW
# ---------------------------------------------------------------------------
build_raylib() {
  local work="$cache/src"
  rm -rf "$work"
  private_apt "$work" forky sid trixie
  cd "$work"
  if ! apt-get "${apt_opts[@]}" source --download-only raylib/forky; then
    apt-get "${apt_opts[@]}" source --download-only raylib/sid
  fi
  apt-get "${apt_opts[@]}" source --download-only glfw3/trixie

  local raylib_dsc glfw_dsc
  raylib_dsc=$(ls raylib_6.*.dsc | head -n 1)
  glfw_dsc=$(ls glfw3_3.4*.dsc | head -n 1)
  dpkg-source -x "$raylib_dsc" raylib
  dpkg-source -x "$glfw_dsc" glfw
  rm -rf raylib/src/external/glfw
  cp -a glfw raylib/src/external/glfw

  local common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_EXAMPLES=OFF -DBUILD_SHARED_LIBS=OFF
    -DPLATFORM=Desktop -DUSE_EXTERNAL_GLFW=OFF -DGLFW_BUILD_WAYLAND=OFF -DGLFW_BUILD_X11=ON
    -DCUSTOMIZE_BUILD=OFF)

  cmake -S raylib -B build-linux "${common[@]}" -DCMAKE_INSTALL_PREFIX="$cache/linux" \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON
  cmake --build build-linux
  cmake --install build-linux

  cmake -S raylib -B build-windows "${common[@]}" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64.cmake" \
    -DCMAKE_INSTALL_PREFIX="$cache/windows"
  cmake --build build-windows
  cmake --install build-windows

  printf 'raylib %s\nglfw %s\n' "${raylib_dsc%.dsc}" "${glfw_dsc%.dsc}" >"$cache/versions"
  cd "$cache"
  rm -rf "$work"
  echo "build-deps: built $(tr '\n' ' ' <"$cache/versions")"
}

# ---------------------------------------------------------------------------
# miniupnpc, libnatpmp and libsodium for Windows
# ---------------------------------------------------------------------------
build_net() {
  local work="$cache/src-net" stage="$cache/windows-net.new" start=$SECONDS
  rm -rf "$work" "$stage"
  private_apt "$work" bookworm
  cd "$work"
  apt-get "${apt_opts[@]}" source --download-only miniupnpc/bookworm libnatpmp/bookworm libsodium/bookworm

  local upnp_dsc natpmp_dsc sodium_dsc
  upnp_dsc=$(ls miniupnpc_2.*.dsc | head -n 1)
  natpmp_dsc=$(ls libnatpmp_*.dsc | head -n 1)
  sodium_dsc=$(ls libsodium_1.0.*.dsc | head -n 1)
  dpkg-source -x "$upnp_dsc" miniupnpc
  dpkg-source -x "$natpmp_dsc" natpmp
  dpkg-source -x "$sodium_dsc" sodium
  mkdir -p "$stage/include" "$stage/lib"

  # miniupnpc with its own CMake: the static library and its headers
  # (include/miniupnpc/) only. NOTE: its Windows build sets no socket
  # time-outs (upstream sets them on POSIX only), so a connect to a silent
  # router waits for the system's own time-out.
  cmake -S miniupnpc -B build-miniupnpc -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64.cmake" -DCMAKE_INSTALL_PREFIX="$stage" \
    -DUPNPC_BUILD_STATIC=ON -DUPNPC_BUILD_SHARED=OFF -DUPNPC_BUILD_TESTS=OFF -DUPNPC_BUILD_SAMPLE=OFF
  cmake --build build-miniupnpc -j "$jobs"
  cmake --install build-miniupnpc

  # libnatpmp's Makefile builds for POSIX only; its MinGW recipe (build.bat)
  # is three files compiled with WIN32 and STATICLIB, put in one archive.
  local file
  for file in natpmp getgateway wingettimeofday; do
    "$mingw_cc" -c -O2 -Wall -DWIN32 -DSTATICLIB -DENABLE_STRNATPMPERR "natpmp/$file.c" -o "natpmp/$file.o"
  done
  "$mingw_ar" rcs "$stage/lib/libnatpmp.a" natpmp/natpmp.o natpmp/getgateway.o natpmp/wingettimeofday.o
  cp natpmp/natpmp.h natpmp/declspec.h "$stage/include/"

  # libsodium, the full library, through its autotools (the Debian source
  # carries no generated configure); its tests are not built.
  (cd sodium && autoreconf -fi -W none >/dev/null)
  mkdir -p build-sodium
  (cd build-sodium && ../sodium/configure -q --host=x86_64-w64-mingw32 CC="$mingw_cc" \
    --prefix="$stage" --disable-shared --enable-static &&
    make -j "$jobs" >/dev/null && make install >/dev/null)

  cd "$cache"
  rm -rf "$net_prefix"
  mv "$stage" "$net_prefix"
  printf 'recipe %s\nminiupnpc %s\nlibnatpmp %s\nlibsodium %s\n' "$net_recipe" \
    "${upnp_dsc%.dsc}" "${natpmp_dsc%.dsc}" "${sodium_dsc%.dsc}" >"$cache/net-versions"
  rm -rf "$work"
  echo "build-deps: built $(tail -n +2 "$cache/net-versions" | tr '\n' ' ')in $((SECONDS - start)) s"
}

raylib_cached || build_raylib
net_cached || build_net

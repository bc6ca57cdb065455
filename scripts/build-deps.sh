#!/usr/bin/env bash
# Fetches raylib 6.x and GLFW 3.4 as Debian source packages (verified by apt
# through a private configuration, never touching the machine's own), puts
# GLFW back into raylib's src/external/glfw and builds static libraries for
# Linux (X11) and for Windows (mingw-w64, posix threads). The result is
# cached outside the repository; a second run only checks the cache.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

cache="${RYDVAL_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/rydval-deps}"
linux_lib="$cache/linux/lib/libraylib.a"
win_lib="$cache/windows/lib/libraylib.a"

if [ -f "$linux_lib" ] && [ -f "$win_lib" ] && [ -f "$cache/versions" ]; then
  exit 0
fi

mkdir -p "$cache"
work="$cache/src"
rm -rf "$work"
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/parts"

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

cat > "$work/sources.list" <<LIST
deb-src [signed-by=$keyring] $uri forky main
deb-src [signed-by=$keyring] $uri sid main
deb-src [signed-by=$keyring] $uri trixie main
LIST

apt_opts=(
  -o "Dir::Etc::SourceList=$work/sources.list"
  -o "Dir::Etc::SourceParts=$work/parts"
  -o "Dir::State::Lists=$work/lists"
  -o "Dir::Cache=$work/cache"
  -o "APT::Get::List-Cleanup=0"
)

apt-get "${apt_opts[@]}" update -q
cd "$work"
if ! apt-get "${apt_opts[@]}" source --download-only raylib/forky; then
  apt-get "${apt_opts[@]}" source --download-only raylib/sid
fi
apt-get "${apt_opts[@]}" source --download-only glfw3/trixie

raylib_dsc=$(ls raylib_6.*.dsc | head -n 1)
glfw_dsc=$(ls glfw3_3.4*.dsc | head -n 1)
dpkg-source -x "$raylib_dsc" raylib
dpkg-source -x "$glfw_dsc" glfw
rm -rf raylib/src/external/glfw
cp -a glfw raylib/src/external/glfw

common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_EXAMPLES=OFF -DBUILD_SHARED_LIBS=OFF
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

printf 'raylib %s\nglfw %s\n' "${raylib_dsc%.dsc}" "${glfw_dsc%.dsc}" > "$cache/versions"
cd "$cache"
rm -rf "$work"
echo "build-deps: built $(cat "$cache/versions" | tr '\n' ' ')"

#!/usr/bin/env bash
# Builds release versions of the game for Windows and Linux and packs them
# for players:
#   dist/rydval-<version>-windows-x64.zip    Rydval/rydval.exe, Rydval/rydval-server.exe,
#                                            Rydval/readme.txt
#   dist/rydval-<version>-linux-x64.tar.gz   rydval-<version>/rydval, rydval-server, README.txt,
#                                            rydval.desktop, rydval.png, rydval-server@.service
# The version is the one in CMakeLists.txt's project(). Builds go to
# build-release/ (kept between runs, so a second run only relinks).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs=$(nproc 2>/dev/null || echo 2)
version=$(sed -n 's/^project(rydval VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")
[ -n "$version" ] || { echo "package: no version in CMakeLists.txt" >&2; exit 1; }

"$here/scripts/setup.sh"

release="$here/build-release"
options=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DRYDVAL_TESTS=OFF -DRYDVAL_BENCH=OFF)
cmake -S "$here" -B "$release/linux" "${options[@]}" >/dev/null
cmake --build "$release/linux" -j "$jobs" --target rydval rydval-server
cmake -S "$here" -B "$release/windows" "${options[@]}" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" >/dev/null
cmake --build "$release/windows" -j "$jobs" --target rydval rydval-server

dist="$here/dist"
stage="$release/stage"
rm -rf "$stage"
mkdir -p "$dist" "$stage/windows/Rydval" "$stage/linux/rydval-$version"

# Read-me files carry the version; the Windows one is CRLF with a byte-order
# mark, so every Notepad shows the Cyrillic text.
fill() { sed "s/@VERSION@/$version/g" "$1"; }
{
  printf '\xEF\xBB\xBF'
  fill "$here/assets/package/readme-windows.txt" | sed 's/$/\r/'
} >"$stage/windows/Rydval/readme.txt"
fill "$here/assets/package/readme-linux.txt" >"$stage/linux/rydval-$version/README.txt"

x86_64-w64-mingw32-strip -o "$stage/windows/Rydval/rydval.exe" "$release/windows/rydval.exe"
x86_64-w64-mingw32-strip -o "$stage/windows/Rydval/rydval-server.exe" "$release/windows/rydval-server.exe"
strip -o "$stage/linux/rydval-$version/rydval" "$release/linux/rydval"
strip -o "$stage/linux/rydval-$version/rydval-server" "$release/linux/rydval-server"
cp "$here/assets/package/rydval.desktop" "$here/assets/package/rydval-server@.service" "$stage/linux/rydval-$version/"
cp "$release/linux/generated/rydval.png" "$stage/linux/rydval-$version/"

# Fixed file times (the last commit's) make the archives the same on every run.
stamp=$(git -C "$here" log -1 --format=%cd --date=format:'%Y-%m-%d %H:%M:%S' 2>/dev/null || echo '2026-01-01 00:00:00')
zip="$dist/rydval-$version-windows-x64.zip"
tgz="$dist/rydval-$version-linux-x64.tar.gz"
rm -f "$zip" "$tgz"
(cd "$stage/windows" && cmake -E tar cf "$zip" --format=zip --mtime="$stamp" Rydval/readme.txt Rydval/rydval.exe \
  Rydval/rydval-server.exe)
(cd "$stage/linux" && cmake -E tar czf "$tgz" --mtime="$stamp" "rydval-$version/README.txt" \
  "rydval-$version/rydval" "rydval-$version/rydval-server" "rydval-$version/rydval-server@.service" \
  "rydval-$version/rydval.desktop" "rydval-$version/rydval.png")
echo "package: $zip"
echo "package: $tgz"

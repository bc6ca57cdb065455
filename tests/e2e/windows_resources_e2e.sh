#!/usr/bin/env bash
# What Explorer shows of rydval.exe: an icon in 16, 24, 32, 48 and 256 px,
# a version resource with the project's version, and an application
# manifest (Windows 10/11, DPI awareness, UTF-8 code page, common controls),
# read back with mingw's objdump and windres. The icon file is drawn again
# with the Linux build's icon maker and must come out byte for byte the same.
# Usage: windows_resources_e2e.sh RYDVAL_EXE RYDVAL_ICO MAKE_ICON
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib.sh"
exe="$1"
ico="$2"
make_icon="$3"
version=$(sed -n 's/^project(rydval VERSION \([0-9.]*\).*/\1/p' "$here/../../CMakeLists.txt")
e2e_start e2e-windows-resources nodisplay
e2e_scratch

# The resource types at the top of the .rsrc tree: 3 icon, 14 icon group,
# 16 version, 24 manifest.
types=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n '/The .rsrc Resource Directory section/,$p' |
  sed -n 's/^[0-9a-f][0-9a-f][0-9a-f]   Entry: ID: 0x\([0-9a-f]*\).*/\1/p' | tr '\n' ' ')
check "objdump lists icon, icon group, version and manifest resources" test "$types" = "000003 00000e 000010 000018 "

x86_64-w64-mingw32-windres -i "$exe" -O rc -o "$dir/res.rc" 2>"$dir/windres.log"
check "windres reads the resources back" test -s "$dir/res.rc"
group=$(grep -o '"\\[0-7]*\\[0-7]*\\000\\000", 1, 32' "$dir/res.rc" | cut -c2-9 | tr '\n' ' ')
check "the icon group has 16, 24, 32, 48 and 256 px images of 32 bits" \
  test "$group" = '\020\020 \030\030 \040\040 \060\060 \000\000 '
check "the 256 px image starts with the PNG signature" \
  test "$(sed -n '/^5 3 \/\* RT_ICON \*\//,/END/p' "$dir/res.rc" | sed -n '3p' | awk '{print $1}')" = "0x474e5089L,"

IFS=. read -r major minor patch <<<"$version"
check "the version resource carries the project version $version" \
  grep -q "FILEVERSION $major, $minor, $patch, 0" "$dir/res.rc"
check "FileVersion and ProductVersion read $version" \
  test "$(grep -cE "VALUE \"(File|Product)Version\", \"$version\"" "$dir/res.rc")" = 2
check "the product is Rydval" grep -q 'VALUE "ProductName", "Rydval"' "$dir/res.rc"
check "the file description and copyright are there" \
  test "$(grep -cE 'VALUE "(FileDescription|LegalCopyright|CompanyName)", L"' "$dir/res.rc")" = 3

manifest=$(sed -n '/RT_MANIFEST/,/^END/p' "$dir/res.rc")
has() { grep -qF -- "$1" <<<"$manifest"; }
check "the manifest names Windows 10 and 11" has '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}'
check "the manifest makes the program per-monitor DPI aware" has 'PerMonitorV2, PerMonitor'
check "the manifest sets the UTF-8 code page" has '>UTF-8</activeCodePage>'
check "the manifest asks for common controls 6" has 'Microsoft.Windows.Common-Controls'
check "the manifest runs the program as the user" has 'level=""asInvoker""'
check "the manifest carries the project version" has "version=\"\"$version.0\"\""

"$make_icon" "$dir/again.ico" "$dir/again.png"
check "the icon maker draws the same icon again, byte for byte" cmp -s "$ico" "$dir/again.ico"
check "the desktop icon is a 256 px PNG" test "$(identify -format '%m %wx%h' "$dir/again.png" 2>/dev/null)" = "PNG 256x256"

e2e_finish

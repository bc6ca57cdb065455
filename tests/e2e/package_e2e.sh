#!/usr/bin/env bash
# The release packages as a player gets them: each is unpacked into a fresh
# folder, holds exactly its files with a Russian read-me that names the LAN
# port, and starts from there (the Windows one under wine) on the name entry
# screen, since a fresh folder has no profile; a name typed there is saved
# next to the program. The room server in each starts with no display and
# prints its help.
# Usage: package_e2e.sh DIST_FOLDER
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib.sh"
dist="$(cd "$1" && pwd)"
version=$(sed -n 's/^project(rydval VERSION \([0-9.]*\).*/\1/p' "$here/../../CMakeLists.txt")
zip="$dist/rydval-$version-windows-x64.zip"
tgz="$dist/rydval-$version-linux-x64.tar.gz"

check "the Windows package is there" test -s "$zip"
check "the Linux package is there" test -s "$tgz"
e2e_start e2e-package nodisplay
e2e_scratch
mkdir -p "$dir/windows" "$dir/linux"
(cd "$dir/windows" && cmake -E tar xf "$zip")
(cd "$dir/linux" && cmake -E tar xf "$tgz")
listing() { (cd "$1" && find . -type f | sort | tr '\n' ' '); }
check "the zip holds the exe, the server and the read-me" \
  test "$(listing "$dir/windows")" = "./Rydval/readme.txt ./Rydval/rydval-server.exe ./Rydval/rydval.exe "
lin="$dir/linux/rydval-$version"
check "the tarball holds the program, the server, read-me, desktop entry, icon and service unit" \
  test "$(listing "$dir/linux")" = "./rydval-$version/README.txt ./rydval-$version/rydval ./rydval-$version/rydval-server ./rydval-$version/rydval-server@.service ./rydval-$version/rydval.desktop ./rydval-$version/rydval.png "
check "the Linux program is executable" test -x "$lin/rydval"
check "the Linux server is executable" test -x "$lin/rydval-server"

readme="$dir/windows/Rydval/readme.txt"
check "the Windows read-me starts with a byte-order mark" test "$(head -c 3 "$readme" | od -An -tx1 | tr -d ' ')" = efbbbf
lines=$(wc -l <"$readme")
check "the Windows read-me has CRLF lines" test "$lines" -gt 10 -a "$(grep -c $'\r$' "$readme")" = "$lines"
for file in "$readme" "$lin/README.txt"; do
  name=$(basename "$(dirname "$file")")/$(basename "$file")
  check "$name names the version" grep -q "Rydval $version" "$file"
  check "$name says how to start" grep -q "КАК НАЧАТЬ" "$file"
  for kept in settings.cfg profile.cfg keys.cfg ghosts.cfg extras.cfg owntext.cfg; do
    check "$name names $kept among the files kept next to the game" grep -q "($kept)" "$file"
  done
  check "$name says how to add own texts" grep -q "СВОИ ТЕКСТЫ" "$file"
  check "$name says where replays go and how to watch them" grep -q "^ПОВТОРЫ" "$file"
  check "$name says how to send and take a challenge and make a card" grep -q "ВЫЗОВ ДРУГУ И КАРТОЧКИ" "$file"
  for folder in texts replays cards; do
    check "$name names the folder $folder" grep -qE "папк[^ ]* ([^ ]+ )*$folder( |[.,]|$)" "$file"
  done
  check "$name names the LAN port to allow" grep -q "TCP 7778" "$file"
  check "$name names the room announcement port" grep -q "UDP 7779" "$file"
done
check "the Windows read-me speaks of the Windows firewall" grep -q "брандмауэр Windows" "$readme"
for file in "$readme" "$lin/README.txt"; do
  name=$(basename "$(dirname "$file")")/$(basename "$file")
  check "$name has the room server's section" grep -q "СЕРВЕР КОМНАТЫ" "$file"
done
check "the Linux read-me names the service unit" grep -q "rydval-server@.service" "$lin/README.txt"

# The room servers start with no display and print their help.
check "Linux package: rydval-server --help runs with no display" \
  bash -c "cd '$lin' && env -u DISPLAY ./rydval-server --help | grep -q -- '--lead-in'"
check "Linux package: rydval-server --version names the version" \
  bash -c "cd '$lin' && env -u DISPLAY ./rydval-server --version | grep -qx 'rydval-server $version'"
unit="$lin/rydval-server@.service"
check "the service unit starts one room per port" grep -q '^ExecStart=/opt/rydval/rydval-server --port %i ' "$unit"
if command -v systemd-analyze >/dev/null; then
  units=$(make_scratch)
  sed "s|/opt/rydval/rydval-server|$lin/rydval-server|" "$unit" >"$units/rydval-server@.service"
  check "the service unit reads as systemd's" bash -c "cd '$units' && systemd-analyze verify 'rydval-server@7778.service'"
  rm -rf "$units"
else
  echo "(systemd-analyze missing: the unit's syntax is not checked)"
fi
desktop="$lin/rydval.desktop"
check "the desktop entry starts rydval with its icon" \
  test "$(grep -E '^(Type|Name|Exec|Icon)=' "$desktop" | tr '\n' ' ')" = "Type=Application Name=Rydval Exec=rydval Icon=rydval "
check "the icon is a 256 px PNG" test "$(identify -format '%m %wx%h' "$lin/rydval.png" 2>/dev/null)" = "PNG 256x256"

e2e_display
# Linux, started from its unpacked folder.
(cd "$lin" && HOME="$dir/home" exec ./rydval >"$dir/linux.log" 2>&1) &
GAME_PID=$!
check "Linux package: the window opens" wait_window 60
type_text "Lin" 80
sleep 0.5
shot package-linux-name-entry
key Return
check "Linux package: the name entry saves the name next to the program" wait_for_line "$lin/profile.cfg" '^name Lin$' 20
stop_game

# Windows, under wine in a fresh prefix.
make_wineprefix "$dir/prefix"
check "Windows package: rydval-server.exe --help runs under wine with no display" \
  bash -c "cd '$dir/windows/Rydval' && env -u DISPLAY wine rydval-server.exe --help | grep -q -- '--lead-in'"
(cd "$dir/windows/Rydval" && exec wine rydval.exe >"$dir/windows.log" 2>&1) &
GAME_PID=$!
check "Windows package: the window opens under wine" wait_window 60
type_text "Win" 80
sleep 0.5
shot package-windows-name-entry
key Return
check "Windows package: the name entry saves the name next to the exe" \
  wait_for_line "$dir/windows/Rydval/profile.cfg" $'^name Win\r?$' 20
stop_game
e2e_finish

#!/usr/bin/env bash
# The Windows installer and portable zip that packaging/windows/build_installer.sh left in
# OUT, as a user meets them, under Wine in a prefix of their own: the zip holds exactly
# the program and its two texts with Windows line ends; the installer asks for no
# administrator and installs them for the user into %LOCALAPPDATA%\Programs\Talvex CPS
# with a start-menu entry and an entry in Apps (HKCU only), the installed program names
# its version, and the registered quiet uninstall removes all of it. Installed into a
# folder of the user's choosing that holds a file of the user's, the uninstall leaves
# that file.
# Usage: windows_package.sh OUT PROGRAM_VERSION
set -euo pipefail
out=$1
program_version=$2
wine=${WINE:-/usr/lib/wine/wine64}

fail() {
  echo "$*"
  exit 1
}
only_file() {
  local matches=("$out"/$1)
  ((${#matches[@]} == 1)) && [[ -f ${matches[0]} ]] || fail "expected one $1 in $out, found ${matches[*]}"
  echo "${matches[0]}"
}
setup=$(only_file 'talvex-cps-*-setup.exe')
zip=$(only_file 'talvex-cps-*-portable.zip')
version=${setup##*/talvex-cps-}
version=${version%-setup.exe}
[[ $(basename "$zip") == "talvex-cps-$version-portable.zip" ]] || fail "the zip $zip has another version than $setup"

work=$(mktemp -d "${TMPDIR:-/tmp}/talvex-package.XXXXXX")
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

program_files="README.txt
copyright.txt
talvex-cps.exe"
expected_zip=$(sed "s|^|talvex-cps-$version/|" <<<"$program_files")
listing=$(python3 - "$zip" "$work/portable" <<'EOF'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    broken = archive.testzip()
    if broken:
        sys.exit(f"{broken} is damaged")
    archive.extractall(sys.argv[2])
    print("\n".join(sorted(info.filename for info in archive.infolist() if not info.is_dir())))
EOF
) || fail "the zip does not unpack: $listing"
[[ $listing == "$expected_zip" ]] || fail "the zip holds:"$'\n'"$listing"$'\n'"expected:"$'\n'"$expected_zip"
portable=$work/portable/talvex-cps-$version
for text in README.txt copyright.txt; do
  if grep -qv $'\r$' "$portable/$text"; then fail "$text has lines without a Windows line end"; fi
done

# NSIS writes the level into the installer's own manifest; asInvoker starts it without
# an elevation prompt.
grep -aq 'requestedExecutionLevel level="asInvoker"' "$setup" || fail "the installer asks for elevation"

"$wine" wineboot --init >/dev/null 2>&1
wine_text() { "$wine" "$@" 2>/dev/null | tr -d '\r'; }
unix_path() { wine_text winepath -u "$1"; }
local_app_data=$(wine_text cmd /c echo %LOCALAPPDATA%)
install_dir="$local_app_data\\Programs\\Talvex CPS"
shortcut=$(unix_path "$(wine_text cmd /c echo %APPDATA%)\\Microsoft\\Windows\\Start Menu\\Programs\\Talvex CPS.lnk")
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\TalvexCPS'
registered() { wine_text reg query "HKCU\\$uninstall_key" /v "$1" | sed -nE "s/^ +$1 +REG_[A-Z]+ +//p"; }

# install [ARGUMENTS...]: a silent install; the installer runs to its end before it exits.
install() { "$wine" "$setup" /S "$@" >/dev/null 2>&1 || fail "the silent install failed with status $?"; }
# uninstall: the quiet uninstall that Apps would run. The uninstaller runs on from a copy
# of itself, so the prefix is waited for.
uninstall() {
  local command
  command=$(registered QuietUninstallString)
  [[ $command =~ ^\"(.+)\"\ /S$ ]] || fail "QuietUninstallString is $command"
  "$wine" "${BASH_REMATCH[1]}" /S >/dev/null 2>&1 || fail "the uninstaller failed with status $?"
  "$(dirname "$wine")/wineserver" -w
}

install
installed=$(unix_path "$install_dir")
files=$(cd "$installed" && find . -type f -printf '%P\n' | LC_ALL=C sort)
[[ $files == "$program_files"$'\n'"uninstall.exe" ]] || fail "the install folder holds:"$'\n'"$files"
for file in $program_files; do
  cmp -s "$installed/$file" "$portable/$file" || fail "the installed $file differs from the zip's"
done
[[ -f $shortcut ]] || fail "no start-menu entry at $shortcut"
grep -aqF "$install_dir\\talvex-cps.exe" "$shortcut" || fail "the start-menu entry does not start the installed program"
[[ $(registered DisplayName) == "Talvex CPS" ]] || fail "Apps lists the program as '$(registered DisplayName)'"
[[ $(registered DisplayVersion) == "$version" ]] || fail "Apps gives the version '$(registered DisplayVersion)'"
[[ $(registered InstallLocation) == "$install_dir" ]] || fail "Apps gives the folder '$(registered InstallLocation)'"
if wine_text reg query "HKLM\\$uninstall_key" >/dev/null; then fail "the install wrote to the machine's registry"; fi

version_text=$(wine_text "$install_dir\\talvex-cps.exe" --version) || fail "--version failed"
echo "--version: $version_text"
[[ $version_text == *"$program_version"* ]] || fail "--version does not name $program_version"

uninstall
[[ ! -e $installed ]] || fail "the uninstall left $(ls -A "$installed")"
[[ ! -e $shortcut ]] || fail "the uninstall left the start-menu entry"
if wine_text reg query "HKCU\\$uninstall_key" >/dev/null; then fail "the uninstall left the Apps entry"; fi

chosen_dir='C:\Talvex'
chosen=$(unix_path "$chosen_dir")
mkdir -p "$chosen"
echo "the user's own" >"$chosen/notes.txt"
# /D= is the last argument and takes the rest of the line, spaces included.
install "/D=$chosen_dir"
[[ $(registered InstallLocation) == "$chosen_dir" ]] || fail "Apps gives the chosen folder as '$(registered InstallLocation)'"
uninstall
[[ -d $chosen ]] || fail "the uninstall removed the chosen folder, the user's file with it"
left=$(cd "$chosen" && find . -type f -printf '%P\n')
[[ $left == notes.txt ]] || fail "the uninstall of a chosen folder left:"$'\n'"$left"
echo "ok"

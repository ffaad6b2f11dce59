#!/usr/bin/env bash
# Makes the Windows installer and the portable zip from a built windows-preset tree and
# prints their paths: OUT/talvex-cps-<version>-setup.exe and
# OUT/talvex-cps-<version>-portable.zip. Both carry the program, README.txt and
# copyright.txt, the text files with Windows line ends.
# Usage: build_installer.sh TREE OUT
set -euo pipefail
here=$(dirname "$(realpath "$0")")
tree=$(realpath "$1")
out=$2

# The tree's package.env says what to package; its keys are read, never run.
env_file=$tree/packaging/windows/package.env
[[ -f $env_file ]] || { echo "build_installer: $env_file missing: $tree is no windows-preset tree, or one without the program" >&2; exit 1; }
declare -A package
while IFS='=' read -r key value; do
  [[ -n $key ]] && package[$key]=$value
done <"$env_file"
version=${package[version]}
program=${package[program]}
[[ -f $program ]] || { echo "build_installer: $program not built" >&2; exit 1; }

mkdir -p "$out"
out=$(realpath "$out")
name=talvex-cps-$version
setup=$out/$name-setup.exe
zip=$out/$name-portable.zip
# Only this run's packages are left there, so that nobody picks up an older version's.
rm -f "$out"/talvex-cps-*-setup.exe "$out"/talvex-cps-*-portable.zip

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/$name
mkdir "$stage"
cp "$program" "$stage/talvex-cps.exe"
crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }
crlf "$here/README.txt" "$stage/README.txt"
crlf "$here/../linux/copyright" "$stage/copyright.txt"

if ! makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DNUMERIC_VERSION="${package[numeric_version]}" \
  -DSTAGE="$stage" -DOUTFILE="$setup" "$here/installer.nsi" >"$work/makensis.log" 2>&1; then
  cat "$work/makensis.log" >&2
  exit 1
fi
# The zip unpacks into a folder of its own.
(cd "$work" && cmake -E tar cf "$zip" --format=zip -- "$name")
echo "$setup"
echo "$zip"

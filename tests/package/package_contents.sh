#!/usr/bin/env bash
# The package as dpkg sees it (file name, version, dependencies, exactly the files it
# installs) and the program run from an unpacked copy: its version, its help and the
# port list; the manual page made from that help; the udev rule naming exactly the USB
# ids the program treats as radios, each given to the seated user and kept from
# ModemManager.
# Usage: package_contents.sh TREE SOURCE_DIR PROGRAM_VERSION PROJECT_VERSION
set -euo pipefail
tree=$1
source_dir=$2
program_version=$3
# The package has the program's version, or the project's where that is no Debian version.
if [[ $program_version =~ ^[0-9][A-Za-z0-9.+~-]*$ ]]; then package_version=$program_version; else package_version=$4; fi
source "$(dirname "$0")/package_lib.sh"

expected_name=talvex-cps_${package_version}_amd64.deb
[[ $(basename "$deb") == "$expected_name" ]] || fail "the package is $(basename "$deb"), not $expected_name"
[[ $(dpkg-deb -f "$deb" Version) == "$package_version" ]] || fail "control Version $(dpkg-deb -f "$deb" Version)"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
[[ ", $depends," == *", fonts-noto-cjk | fonts-wqy-microhei,"* ]] || fail "no CJK font among the dependencies"
# What dpkg-shlibdeps adds for the libraries the program links.
for library in libc6 libstdc++6 libgtk-3-0 libwebkit2gtk-4.1-0 libudev1 libssl3; do
  [[ ", $depends," == *", $library "* || ", $depends," == *", $library,"* ]] || fail "the dependencies lack $library"
done

expected_files="./usr/bin/talvex-cps
./usr/lib/udev/rules.d/60-talvex-cps.rules
./usr/share/applications/talvex-cps.desktop
./usr/share/doc/talvex-cps/changelog.Debian.gz
./usr/share/doc/talvex-cps/copyright
./usr/share/icons/hicolor/scalable/apps/talvex-cps.svg
./usr/share/man/man1/talvex-cps.1.gz
./usr/share/metainfo/org.talvex.cps.metainfo.xml"
files=$(cd "$root" && find . -type f | LC_ALL=C sort)
[[ $files == "$expected_files" ]] || fail "the package installs:"$'\n'"$files"$'\n'"expected:"$'\n'"$expected_files"
[[ -x $installed ]] || fail "the program is not executable"

# Run with a home of its own, so that nothing lands in the real one.
run() { HOME=$root/home XDG_CACHE_HOME=$root/home/.cache "$installed" "$@"; }
version_text=$(run --version) || fail "--version failed"
echo "--version: $version_text"
[[ $version_text == *"$program_version"* ]] || fail "--version does not name $program_version"
run ports || fail "ports failed with status $?"
run ports --json | python3 -c 'import json, sys; assert isinstance(json.load(sys.stdin)["ports"], list)' ||
  fail "ports --json printed no port list"

# The manual page was made from this program's help: every option of the program is in it,
# and every verb and sub-verb has its section holding that verb's options.
manual=$(LC_ALL=C MANWIDTH=200 man --nh --nj -l -P cat "$root/usr/share/man/man1/talvex-cps.1.gz" 2>&1 | col -b)
[[ $manual == *"$program_version"* ]] || fail "the manual page does not name version $program_version"
# manual_part [VERB...]: the verb's section, or the whole page.
manual_part() {
  (($#)) || { echo "$manual"; return; }
  awk -v heading="   talvex-cps $*" '$0 == heading { inside = 1; next } /^   talvex-cps / { inside = 0 } inside' <<<"$manual"
}
check_manual() {
  local help part option verb
  help=$(run "$@" --help) || fail "talvex-cps $* --help failed"
  part=$(manual_part "$@")
  [[ -n $part ]] || fail "the manual page has no section for talvex-cps $*"
  # The closing lines (exit status, passwords) are the main help's, given once.
  for option in $(grep -oE -- '--[a-z][a-z-]+' <<<"${help%%$'\n\nExit status:'*}" | sort -u); do
    grep -qF -- "$option" <<<"$part" || fail "the manual page lacks $option of talvex-cps $*"
  done
  for verb in $(awk '/^Subcommands:/ { listing = 1; next } listing && NF == 0 { exit } listing { print $1 }' <<<"$help"); do
    check_manual "$@" "$verb"
  done
}
check_manual
grep -qF -- "--help" <<<"$manual" || fail "the manual page names no option"

# The USB ids the program treats as radios: the application's, and those it probes for a
# boot loader.
serial_header=$source_dir/src/cps/link/serial_ports.hpp
constant() { sed -nE "s/.*$1 = \"([0-9a-fA-F]{4})\".*/\1/p" "$serial_header"; }
code_ids=$( {
  echo "$(constant kRadioVendorId):$(constant kRadioProductId)"
  grep -h 'kBootPortIdentities =' "$source_dir/src/ui/maintenance/firmware_probe.cpp" |
    grep -oE '\{"[0-9a-fA-F]{4}", "[0-9a-fA-F]{4}"\}' | sed -E 's/\{"(....)", "(....)"\}/\1:\2/'
} | tr 'A-F' 'a-f' | LC_ALL=C sort -u)
if grep -qvE '^[0-9a-f]{4}:[0-9a-f]{4}$' <<<"$code_ids"; then fail "could not read the radio ids from the code: $code_ids"; fi
rules=$root/usr/lib/udev/rules.d/60-talvex-cps.rules
rule_lines=$(grep -E 'idVendor' "$rules")
rule_ids=$(sed -nE 's/.*ATTRS\{idVendor\}=="([0-9a-f]{4})".*ATTRS\{idProduct\}=="([0-9a-f]{4})".*/\1:\2/p' \
  <<<"$rule_lines" | LC_ALL=C sort -u)
[[ $rule_ids == "$code_ids" ]] || fail "the udev rule names"$'\n'"$rule_ids"$'\n'"the code treats as radios"$'\n'"$code_ids"
while IFS= read -r line; do
  [[ $line == *'TAG+="uaccess"'* && $line == *'ENV{ID_MM_DEVICE_IGNORE}="1"'* ]] ||
    fail "a rule does not give the port to the seat and keep ModemManager off: $line"
done <<<"$rule_lines"
echo "udev ids: $(tr '\n' ' ' <<<"$rule_ids")"
echo "ok"

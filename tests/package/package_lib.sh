# Shared by the package tests: unpacks the one package that packaging/build_deb.sh left
# in TREE/package into a throwaway root, as `dpkg -x` does for someone trying it without
# installing. Source it after setting `tree`; it sets `deb`, `root` (the unpacked
# package) and `installed` (its program), and `package_cleanup` removes the root.

fail() {
  echo "$*"
  exit 1
}

shopt -s nullglob
debs=("$tree"/package/*.deb)
shopt -u nullglob
((${#debs[@]} == 1)) || fail "expected one package in $tree/package, found ${#debs[@]}"
deb=${debs[0]}

root=$(mktemp -d)
package_cleanup() { rm -rf "$root"; }
trap package_cleanup EXIT
dpkg -x "$deb" "$root"
installed=$root/usr/bin/talvex-cps

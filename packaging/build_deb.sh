#!/usr/bin/env bash
# Makes the Debian package from a built tree and prints its path:
# TREE/package/talvex-cps_<version>_<architecture>.deb.
# Usage: build_deb.sh TREE
set -euo pipefail
tree=$(realpath "$1")
out=$tree/package
# Only this run's package is left there, so that nobody picks up an older version's.
rm -rf "$out"
if ! cpack --config "$tree/CPackConfig.cmake" -B "$out" >"$tree/cpack.log" 2>&1; then
  cat "$tree/cpack.log"
  exit 1
fi
shopt -s nullglob
debs=("$out"/*.deb)
((${#debs[@]} == 1)) || { echo "cpack left ${#debs[@]} packages in $out"; cat "$tree/cpack.log"; exit 1; }
echo "${debs[0]}"

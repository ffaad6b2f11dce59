#!/usr/bin/env bash
# Makes the Windows installer and portable zip, dist/talvex-cps-<version>-setup.exe and
# dist/talvex-cps-<version>-portable.zip (TALVEX_DIST names another folder), and prints
# their paths. The program comes from the windows-preset tree that TALVEX_WINDOWS_BUILD
# names, built already; without it the preset is built first in build/windows-package,
# a tree of its own without the tests, so that it never trades its factory resource with
# the test tree build/windows.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TALVEX_WINDOWS_BUILD:-}
if [[ -z $build ]]; then
  scripts/setup.sh
  build=build/windows-package
  # The preset's tests embed the factory resource's test stand-in; a program for users
  # carries the real one that TALVEX_FACTORY_RESOURCE names, or none.
  cmake --preset windows -B "$build" -DBUILD_TESTING=OFF -DTALVEX_FACTORY_RESOURCE="${TALVEX_FACTORY_RESOURCE:-}" >/dev/null
  cmake --build "$build" -j "$(nproc)"
fi
exec packaging/windows/build_installer.sh "$build" "${TALVEX_DIST:-dist}"

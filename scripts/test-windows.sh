#!/usr/bin/env bash
# Builds the Windows program (preset "windows", cross-built with mingw-w64) and runs its
# tests under Wine in a fresh WINEPREFIX, so that nothing of an earlier run or of the
# user's own Wine setup takes part. Usage: scripts/test-windows.sh [ctest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${TALVEX_WINDOWS_BUILD:-build/windows}
wine=${WINE:-/usr/lib/wine/wine64}
[[ -x $wine ]] || { echo "test-windows: $wine missing (scripts/setup.sh installs wine64)" >&2; exit 1; }

# The simulated radio is a Linux program; the COM port tests talk to it through Wine, and
# the program's own test on COM7 is a Linux program that runs talvex-cps.exe under Wine.
linux_build=${TALVEX_LINUX_BUILD:-build/release}
[[ -f $linux_build/CMakeCache.txt ]] || cmake --preset release -B "$linux_build" >/dev/null
cmake --build "$linux_build" -j "${TALVEX_JOBS:-4}" --target radio-sim windows_stdio_tests test_firmware

cmake --preset windows -B "$build" -DTALVEX_LINUX_RADIO_SIM="$PWD/$linux_build/tools/radio-sim/radio-sim" \
  -DTALVEX_LINUX_STDIO_TESTS="$PWD/$linux_build/tests/windows/windows_stdio_tests" \
  -DTALVEX_LINUX_TEST_FIRMWARE="$PWD/$linux_build/test-firmware" >/dev/null
cmake --build "$build" -j "${TALVEX_JOBS:-4}"

prefix=$(mktemp -d "${TMPDIR:-/tmp}/talvex-wine.XXXXXX")
cleanup() {
  WINEPREFIX=$prefix "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT
export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
"$wine" wineboot --init >/dev/null 2>&1
ctest --test-dir "$build" --output-on-failure "$@"

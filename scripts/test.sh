#!/usr/bin/env bash
# Sets up, builds and runs every test: unit, integration, page (Chromium) and window
# smoke tests, then the unit and integration tests again under ASan + UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
# The window smoke test needs a display; give it a virtual one when there is none.
if [[ -z ${DISPLAY:-} ]] && command -v xvfb-run >/dev/null; then
  xvfb-run -a -s "-screen 0 1400x900x24" ctest --preset default
else
  ctest --preset default
fi

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset asan

#!/usr/bin/env bash
# Sets up, builds and runs every test: a Release build (as a packager builds it) with
# unit, integration, page (Chromium) and window smoke tests, then the unit and
# integration tests again under ASan + UBSan and under ThreadSanitizer, the Windows
# program's tests under Wine, then the fuzz targets briefly over their corpora.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
stage() {
  local started=$SECONDS
  "$@"
  echo "== $* took $((SECONDS - started)) s" >&2
}
for preset in release asan tsan; do
  cmake --preset "$preset" >/dev/null
  stage cmake --build --preset "$preset" -j "$jobs"
  stage ctest --preset "$preset"
done
# The Windows program, cross-built once, and its tests under Wine, the installer's among
# them; its serial tests talk to the release tree's radio-sim.
stage env TALVEX_JOBS="$jobs" scripts/test-windows.sh
# Every fuzz target over its seed corpus, a few seconds each: a regression run.
stage scripts/fuzz.sh all 5

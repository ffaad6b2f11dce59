#!/usr/bin/env bash
# Sets up, builds and runs every test: a Release build (as a packager builds it) with
# unit, integration, page (Chromium) and window smoke tests, then the unit and
# integration tests again under ASan + UBSan and under ThreadSanitizer, then the fuzz
# targets briefly over their corpora.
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
# Every fuzz target over its seed corpus, a few seconds each: a regression run.
stage scripts/fuzz.sh all 5

#!/usr/bin/env bash
# Builds the Debian package talvex-cps_<version>_amd64.deb from the Release build
# (build/release, the one scripts/test.sh tests) and prints its path.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
exec packaging/build_deb.sh build/release

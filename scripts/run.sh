#!/usr/bin/env bash
# Sets up, builds and starts Talvex CPS. Extra arguments go to the program
# (for example --demo to try it with the simulated radio).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default
exec build/default/app/talvex-cps "$@"

#!/usr/bin/env bash
# Runs the Windows program under Wine in place of the Linux one, for the stdio client of
# the integration tests: TALVEX_WINE and TALVEX_WINDOWS_PROGRAM name the two.
set -euo pipefail
: "${TALVEX_WINE:?the Wine loader is needed}" "${TALVEX_WINDOWS_PROGRAM:?talvex-cps.exe is needed}"
exec "$TALVEX_WINE" "$TALVEX_WINDOWS_PROGRAM" "$@"

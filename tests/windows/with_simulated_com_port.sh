#!/usr/bin/env bash
# Runs a command with a simulated radio on a Windows COM port: starts radio-sim (the
# Linux program) on a pseudo-terminal, maps the prefix's dosdevices entry for the port
# onto it and names the port in TALVEX_TEST_COM_PORT.
# Usage: with_simulated_com_port.sh RADIO_SIM PORT command...
set -euo pipefail
radio_sim=$1 port=$2
shift 2
: "${WINEPREFIX:?a Wine prefix is needed}"

# Its control input stays open as long as this script runs.
coproc sim { exec "$radio_sim"; }
trap 'kill "$sim_PID" 2>/dev/null || true' EXIT
read -r -t 10 pty <&"${sim[0]}" || { echo "radio-sim printed no terminal" >&2; exit 1; }

link="$WINEPREFIX/dosdevices/${port,,}"
ln -sfn "$pty" "$link"
trap 'rm -f "$link"; kill "$sim_PID" 2>/dev/null || true' EXIT
TALVEX_TEST_COM_PORT=$port "$@"

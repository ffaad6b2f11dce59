#!/usr/bin/env bash
# Writes the help2man include that gives the manual page a VERBS section: the --help of
# every verb and sub-verb the program lists, shown as the program prints it (without the
# closing lines on exit status and passwords, which the main help already gives).
# Usage: verb_manual.sh PROGRAM OUTPUT
set -euo pipefail
program=$1
output=$2

# The names listed under "Subcommands:" in a help text.
subcommands() { awk '/^Subcommands:/ { listing = 1; next } listing && NF == 0 { exit } listing { print $1 }'; }

# Help text as roff that keeps its lines: backslashes and hyphens escaped, and no line
# starting with a control character.
as_roff() { sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^[.']/\\\\\\&&/"; }

describe() {
  local help
  help=$("$program" "$@" --help)
  printf '.SS "talvex\\-cps %s"\n.nf\n' "$*"
  as_roff <<<"${help%%$'\n\nExit status:'*}"
  printf '.fi\n'
  local verb
  for verb in $(subcommands <<<"$help"); do describe "$@" "$verb"; done
}

{
  echo "[VERBS]"
  for verb in $("$program" --help | subcommands); do describe "$verb"; done
} >"$output"

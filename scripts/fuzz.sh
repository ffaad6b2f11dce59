#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer, ASan + UBSan) and runs its targets over
# their seed corpora (tests/fuzz/corpus/<target>, with tests/fuzz/dict/<target>.dict
# where there is one): TARGET, or every target when it is empty or "all", for SECONDS
# each (60 by default). What a run adds to a corpus stays in the build folder; a
# crash, leak, timeout or failed expectation stops the script with the input kept
# there as <build>/fuzz-artifacts/<target>-crash-… (or -leak-, -timeout-, -oom-).
# Usage: fuzz.sh [TARGET] [SECONDS]   (TALVEX_FUZZ_BUILD names the build folder)
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:-all}
seconds=${2:-60}
build=${TALVEX_FUZZ_BUILD:-build/fuzz}

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target fuzz_targets -j "$(nproc)" >/dev/null

if [ "$target" = all ]; then
  targets=$(cd tests/fuzz && ls corpus)
else
  targets=$target
fi
mkdir -p "$build/fuzz-artifacts"
for t in $targets; do
  binary="$build/tests/fuzz/fuzz_$t"
  [ -x "$binary" ] || { echo "fuzz.sh: no target $t" >&2; exit 2; }
  found="$build/fuzz-corpus/$t"
  mkdir -p "$found"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$build/fuzz-artifacts/$t-")
  [ -f "tests/fuzz/dict/$t.dict" ] && options+=(-dict="tests/fuzz/dict/$t.dict")
  log="$build/fuzz-artifacts/$t.log"
  if ! "$binary" "${options[@]}" "$found" "tests/fuzz/corpus/$t" >"$log" 2>&1; then
    grep -E "expected|ERROR|SUMMARY|Test unit written" "$log" >&2 || tail -20 "$log" >&2
    echo "fuzz.sh: $t failed; the log is $log" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1)
  echo "$t: $runs runs in ${seconds} s, $cov"
done

#!/usr/bin/env bash
# Fuzzes the animation scanner against the slow reference scanner with
# libFuzzer, under AddressSanitizer and UndefinedBehaviorSanitizer.
#
#   tests/playback/fuzz/fuzz_scanner.sh [SECONDS]     (default 60)
#
# The corpus is kept in build-fuzz/scanner-corpus, so later runs go on from
# where earlier ones stopped; libFuzzer's output goes to build-fuzz/scanner_fuzz.log.
# A disagreement or a sanitizer report stops the run, shows the text that
# caused it and leaves a crash-* file in build-fuzz/.
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
out="$root/build-fuzz"
mkdir -p "$out/scanner-corpus"

# The sources and flags are in CMakeLists.txt beside this script.
if ! { cmake -S "$here" -B "$out/cmake" -DCMAKE_CXX_COMPILER=clang++ \
         -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$out" &&
       cmake --build "$out/cmake" -j"$(nproc)"; } >"$out/build.log" 2>&1; then
  cat "$out/build.log"
  echo "Building the scanner fuzzer FAILED"
  exit 1
fi

if [ -z "$(ls -A "$out/scanner-corpus")" ]; then
  printf 'A<100>\r\nB<$FA>\r\n' >"$out/scanner-corpus/seed-frames"
  printf '\r\n\r\n <1> A>B<2>' >"$out/scanner-corpus/seed-halt"
  printf 'A< -2147483648 ><0x80000000><1 0>' >"$out/scanner-corpus/seed-error"
fi

cd "$out"
log="$out/scanner_fuzz.log"
echo "Fuzzing the scanner for $seconds s (log in $log)"
if ./scanner_fuzz -max_total_time="$seconds" -max_len=2048 -dict="$here/scanner.dict" \
     -print_final_stats=1 "$out/scanner-corpus" >"$log" 2>&1; then
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "Scanner fuzzing: $runs runs in $seconds s, no disagreement with the reference"
else
  status=$?
  tail -n 40 "$log"
  echo "Scanner fuzzing FAILED (status $status); the input is in $out/crash-*"
  exit "$status"
fi

#!/usr/bin/env bash
# Fuzzes the play area's line breaking against the slow reference with
# libFuzzer, under AddressSanitizer and UndefinedBehaviorSanitizer, in the
# fonts there are (DejaVu), and checks that a frame measured for an export
# does not wrap at its own width.
#
#   tests/drawing/fuzz/fuzz_lines.sh [SECONDS]     (default 60)
#
# Works in $QUIBBET_FUZZ_DIR (default build-fuzz/), keeping the corpus in
# lines-corpus/ so that later runs go on from earlier ones; a failure leaves
# a crash-* file there.
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
out=${QUIBBET_FUZZ_DIR:-$root/build-fuzz}
mkdir -p "$out/lines-corpus"

if ! { cmake -S "$here" -B "$out/lines-cmake" -DCMAKE_CXX_COMPILER=clang++ \
         -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$out" &&
       cmake --build "$out/lines-cmake" -j"$(nproc)"; } >"$out/lines-build.log" 2>&1; then
  cat "$out/lines-build.log"
  echo "Building the line breaking's fuzzer FAILED"
  exit 1
fi

if [ -z "$(ls -A "$out/lines-corpus")" ]; then
  # The first byte picks the font, the next two the width.
  printf '\x00\x1d\x00i bW\r\n\tab &&c &d  e\r\nx' >"$out/lines-corpus/seed-latin"
  printf '\x03\xd2\x00\xe6\x97\xa5\xe6\x9c\xac a\xcc\x81 \xd7\xa9\xf0\x9f\x98\x80 \xe2\x94\x80' >"$out/lines-corpus/seed-other"
fi

# fontconfig keeps what it allocates for the life of the process.
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
cd "$out"
log="$out/lines_fuzz.log"
echo "Fuzzing the line breaking for $seconds s (log in $log)"
if ./lines_fuzz -max_total_time="$seconds" -max_len=300 -print_final_stats=1 \
     "$out/lines-corpus" >"$log" 2>&1; then
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "Line breaking fuzzing: $runs runs in $seconds s, no disagreement with the reference"
else
  status=$?
  tail -n 40 "$log"
  echo "Line breaking fuzzing FAILED (status $status); the input is in $out/crash-*"
  exit "$status"
fi

#!/usr/bin/env bash
# Fuzzes the codec of animation texts and file names with libFuzzer, under
# AddressSanitizer and UndefinedBehaviorSanitizer: decoding and encoding again
# must give back the bytes.
#
#   tests/document/fuzz/fuzz_codec.sh [SECONDS]     (default 60)
#
# Works in $QUIBBET_FUZZ_DIR (default build-fuzz/), keeping the corpus in
# codec-corpus/ so that later runs go on from earlier ones; a failure leaves
# a crash-* file there.
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
out=${QUIBBET_FUZZ_DIR:-$root/build-fuzz}
mkdir -p "$out/codec-corpus"

if ! { cmake -S "$here" -B "$out/codec-cmake" -DCMAKE_CXX_COMPILER=clang++ \
         -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$out" &&
       cmake --build "$out/codec-cmake" -j"$(nproc)"; } >"$out/codec-build.log" 2>&1; then
  cat "$out/codec-build.log"
  echo "Building the codec fuzzer FAILED"
  exit 1
fi

if [ -z "$(ls -A "$out/codec-corpus")" ]; then
  printf 'A<100>\r\n\xc3\xa9\xe2\x80\xa8\r\r\n\n\xed\xa0\x80\xef\xb7\x90\xff' >"$out/codec-corpus/seed"
fi

cd "$out"
log="$out/codec_fuzz.log"
echo "Fuzzing the codec for $seconds s (log in $log)"
if ./codec_fuzz -max_total_time="$seconds" -max_len=512 -print_final_stats=1 \
     "$out/codec-corpus" >"$log" 2>&1; then
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "Codec fuzzing: $runs runs in $seconds s, every text and name came back byte for byte"
else
  status=$?
  tail -n 40 "$log"
  echo "Codec fuzzing FAILED (status $status); the input is in $out/crash-*"
  exit "$status"
fi

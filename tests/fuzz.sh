#!/usr/bin/env bash
# Runs the libFuzzer targets under AddressSanitizer and UndefinedBehaviorSanitizer.
#
#   tests/fuzz.sh                    every target for its short time (./bench.sh)
#   tests/fuzz.sh NAME [SECONDS]     one target, for SECONDS (default 60)
#
# Each target is a folder with a CMakeLists.txt that builds it with clang (the
# rest of the program is built with the system's compiler), a seeds/ folder,
# and a row in the table below. The work goes to $QUIBBET_FUZZ_DIR (default
# build-fuzz/): the corpus in NAME-corpus/, which later runs go on from, and
# libFuzzer's output in NAME_fuzz.log. A failure (a disagreement, a sanitizer
# report, a hang) stops the run, shows the end of the log and leaves a crash-*,
# leak-* or timeout-* file there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${QUIBBET_FUZZ_DIR:-$root/build-fuzz}

# name      folder                 short s  max_len  limit s  what a clean run proves
# (limit: the longest one input may take before it counts as a hang; an edit
# of a long line with colour emoji is laid out again and again, slowly under
# the sanitizers)
targets=(
  "scanner  tests/playback/fuzz    20       2048     10      no disagreement with the reference scanner"
  "codec    tests/document/fuzz    10       512      10      every text and name came back byte for byte"
  "lines    tests/drawing/fuzz     10       300      10      no disagreement with the reference line breaking"
  "rows     tests/ui/fuzz          10       300      10      the editor's rows measured where the layout breaks them, in any script"
  "edits    tests/ui/editfuzz      10       200      60      the rows of a long line kept through its edits as a fresh measure gives them"
  "terminal tests/terminal/fuzz    10       4096     10      the same screen at once and a byte at a time, at any size"
  "sgr      tests/terminal/sgrfuzz 10       4096     10      the runs of a frame kept all but SGR, and read back from their own SGR"
  "import   tests/import/fuzz      10       8192     10      each reader read pipes as it reads memory and threw only its own errors"
)

fuzz() {
  local name=$1 folder=$2 seconds=$3 max_len=$4 limit=$5 proof=$6
  local here="$root/$folder" corpus="$out/$name-corpus" log="$out/${name}_fuzz.log"
  mkdir -p "$corpus"
  if ! { cmake -S "$here" -B "$out/$name-cmake" -DCMAKE_CXX_COMPILER=clang++ \
           -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$out" &&
         cmake --build "$out/$name-cmake" -j"$(nproc)"; } >"$out/$name-build.log" 2>&1; then
    cat "$out/$name-build.log"
    echo "Building the $name fuzzer FAILED"
    return 1
  fi
  [ -n "$(ls -A "$corpus")" ] || cp "$here"/seeds/* "$corpus"/
  local options=(-max_total_time="$seconds" -max_len="$max_len" -timeout="$limit" -print_final_stats=1)
  [ -f "$here/$name.dict" ] && options+=(-dict="$here/$name.dict")
  echo "Fuzzing $name for $seconds s (log in $log)"
  if (cd "$out" && "./${name}_fuzz" "${options[@]}" "$corpus") >"$log" 2>&1; then
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "$name fuzzing: $runs runs in $seconds s, $proof"
  else
    local status=$?
    tail -n 40 "$log"
    echo "$name fuzzing FAILED (status $status); the input is in $out/"
    return "$status"
  fi
}

mkdir -p "$out"
# fontconfig keeps what it allocates for the life of the process.
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
status=0
for row in "${targets[@]}"; do
  read -r name folder short max_len limit proof <<<"$row"
  if [ $# -eq 0 ]; then
    fuzz "$name" "$folder" "$short" "$max_len" "$limit" "$proof" || status=1
  elif [ "$name" = "$1" ]; then
    fuzz "$name" "$folder" "${2:-60}" "$max_len" "$limit" "$proof"
    exit
  fi
done
if [ $# -ne 0 ]; then
  echo "tests/fuzz.sh: no target '$1'; the targets are:$(printf ' %s' "${targets[@]%% *}")" >&2
  exit 2
fi
exit "$status"

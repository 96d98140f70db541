#!/usr/bin/env bash
# Builds in Release and runs every benchmark. Each ends with one line
# "BENCH <name> ratio <x.xx> (<what over what>)". Benchmarks report; they never fail.
#
#   ./bench.sh                  every benchmark once, then the short fuzzing runs
#   ./bench.sh NAME...          only those benchmarks (bench_import or import), no fuzzing
#
#   QUIBBET_BENCH_CPUS=8-9      run each benchmark on those processors (taskset -c)
#   QUIBBET_BENCH_RUNS=5        run each benchmark that many times, in turns, and end
#                               with each figure's lowest, highest and median value and
#                               its spread, (highest - lowest) / median
#   QUIBBET_BENCH_FUZZ=0        leave the fuzzing out
set -uo pipefail
source "$(dirname "$0")/scripts/common.sh"
quibbet_install_packages "${QUIBBET_BUILD_PACKAGES[@]}" "${QUIBBET_BENCH_BUILD_PACKAGES[@]}" \
  "${QUIBBET_BENCH_PACKAGES[@]}" || exit 1
quibbet_build build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQUIBBET_BENCH=ON || exit 1

runs=${QUIBBET_BENCH_RUNS:-1}
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "QUIBBET_BENCH_RUNS must be a whole number above 0" >&2; exit 1; }
pin=()
[ -n "${QUIBBET_BENCH_CPUS:-}" ] && pin=(taskset -c "$QUIBBET_BENCH_CPUS")

benches=()
if [ $# -eq 0 ]; then
  for b in "$QUIBBET_ROOT"/build-release/bench/bench_*; do
    [ -x "$b" ] && benches+=("$b")
  done
else
  for name in "$@"; do
    b="$QUIBBET_ROOT/build-release/bench/bench_${name#bench_}"
    [ -x "$b" ] || { echo "No benchmark named $name in build-release/bench/" >&2; exit 1; }
    benches+=("$b")
  done
fi

figures=$(mktemp)
trap 'rm -f "$figures"' EXIT
# Runs go in turns, every benchmark once before any runs again, so that a
# slower stretch of the machine falls on one run of each rather than on
# every run of one.
for ((run = 1; run <= runs; run++)); do
  for b in "${benches[@]}"; do
    if [ "$runs" -gt 1 ]; then echo "== $(basename "$b") (run $run of $runs)"; else echo "== $(basename "$b")"; fi
    "${pin[@]}" "$b" | tee -a "$figures"
    status=${PIPESTATUS[0]}
    [ "$status" -eq 0 ] || echo "$(basename "$b") exited with status $status"
  done
done
if [ "$runs" -gt 1 ]; then
  echo "== each figure over $runs runs: lowest, highest, median, spread"
  sed -n 's/^BENCH \(.*\) ratio \([0-9.]*\) .*/\1\t\2/p' "$figures" |
    sort -s -t $'\t' -k1,1 |
    awk -F'\t' '
      function report(   n, i, j, t, median) {
        n = count
        for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
        median = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
        if (median > 0) printf "%-32s %8.3f %8.3f %8.3f %6.1f %%\n", name, v[1], v[n], median, (v[n] - v[1]) / median * 100
        else printf "%-32s %8.3f %8.3f %8.3f      - (median 0)\n", name, v[1], v[n], median
      }
      $1 != name { if (count) report(); name = $1; count = 0 }
      { v[++count] = $2 }
      END { if (count) report() }'
fi
if [ $# -eq 0 ] && [ "${QUIBBET_BENCH_FUZZ:-1}" != 0 ]; then
  "$QUIBBET_ROOT/tests/fuzz.sh" || echo "tests/fuzz.sh exited with status $?"
fi

#!/usr/bin/env bash
# Builds in Release and runs every benchmark. Each ends with one line
# "BENCH <name> ratio <x.xx> (<what over what>)". Benchmarks report; they never fail.
set -uo pipefail
source "$(dirname "$0")/scripts/common.sh"
quibbet_install_packages "${QUIBBET_BUILD_PACKAGES[@]}" "${QUIBBET_BENCH_BUILD_PACKAGES[@]}" \
  "${QUIBBET_BENCH_PACKAGES[@]}" || exit 1
quibbet_build build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQUIBBET_BENCH=ON || exit 1
for b in "$QUIBBET_ROOT"/build-release/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" || echo "$(basename "$b") exited with status $?"
done
"$QUIBBET_ROOT/tests/fuzz.sh" || echo "tests/fuzz.sh exited with status $?"

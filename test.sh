#!/usr/bin/env bash
# Builds Quibbet and runs every test, then again under AddressSanitizer and
# UndefinedBehaviorSanitizer. Warnings are errors in both builds.
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"
quibbet_install_packages "${QUIBBET_BUILD_PACKAGES[@]}" "${QUIBBET_TEST_PACKAGES[@]}"
# axe-core, which audits the exported page's accessibility.
quibbet_npm_ci "$QUIBBET_ROOT/tests/web"

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

quibbet_stage "Debug build" quibbet_build build-tests -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DQUIBBET_WERROR=ON
quibbet_stage "Debug tests" ctest --test-dir "$QUIBBET_ROOT/build-tests" --output-on-failure --timeout 300 -j"$jobs"

quibbet_stage "ASan build" quibbet_build build-asan -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DQUIBBET_WERROR=ON -DQUIBBET_SANITIZE=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$QUIBBET_ROOT/tests/lsan.supp:print_suppressions=0
quibbet_stage "ASan tests" ctest --test-dir "$QUIBBET_ROOT/build-asan" --output-on-failure --timeout 300 -j"$jobs"

#!/usr/bin/env bash
# Builds Quibbet and starts it: ./run.sh [FILE.txt]
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: set DISPLAY, or run it headless with: xvfb-run -a ./run.sh [FILE.txt]" >&2
  exit 1
fi
quibbet_install_packages "${QUIBBET_PACKAGES[@]}"
quibbet_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
exec "$QUIBBET_ROOT/build/app/quibbet" "$@"

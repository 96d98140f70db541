#!/usr/bin/env bash
# Builds Quibbet and starts it: ./run.sh [FILE.txt]
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"
display=${DISPLAY:-${WAYLAND_DISPLAY:-}}
packages=("${QUIBBET_BUILD_PACKAGES[@]}")
# Without a display the program can only run on a virtual one, so bring
# xvfb-run along for the advice below.
[ -n "$display" ] || packages+=(xvfb xauth)
quibbet_install_packages "${packages[@]}"
quibbet_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
if [ -z "$display" ]; then
  cat >&2 <<MSG
Quibbet is built ($QUIBBET_ROOT/build/app/quibbet), but there is no display
to show its window on: neither DISPLAY nor WAYLAND_DISPLAY is set.
- On a desktop, run ./run.sh from a terminal of the desktop session.
- Over ssh, connect with X forwarding (ssh -X) and run ./run.sh again.
- To start it with no screen at all, on a virtual X server (nothing is shown;
  useful for checks): xvfb-run -a ./run.sh $*
The checker and the terminal player need no display: build/cli/quibbet-cli --help
MSG
  exit 1
fi
exec "$QUIBBET_ROOT/build/app/quibbet" "$@"

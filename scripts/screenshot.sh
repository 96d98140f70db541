#!/usr/bin/env bash
# Takes the README's screenshot: starts Quibbet under Xvfb with an example
# animation, presses F5, and captures the main window while it plays.
#
#   scripts/screenshot.sh [FILE.txt [SECONDS [OUT.png]]]
#
# SECONDS is how long after F5 the window is captured (default 3.1, the rocket
# lifting off); OUT.png defaults to docs/screenshot.png. The program is
# build/app/quibbet, built first when missing; QUIBBET_BIN names another one.
set -euo pipefail
source "$(dirname "$0")/common.sh"

file=${1:-$QUIBBET_ROOT/examples/rocket.txt}
after=${2:-3.1}
out=${3:-$QUIBBET_ROOT/docs/screenshot.png}
bin=${QUIBBET_BIN:-$QUIBBET_ROOT/build/app/quibbet}

quibbet_install_packages xvfb xdotool imagemagick fonts-dejavu-core
if [ ! -x "$bin" ]; then
  quibbet_install_packages "${QUIBBET_BUILD_PACKAGES[@]}"
  quibbet_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
fi
file=$(realpath "$file")
mkdir -p "$(dirname "$out")"

xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -f "${display_file:-}"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number to the file.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x640x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$display_file" ] && break
  sleep 0.1
done
[ -s "$display_file" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$display_file")"

QT_QPA_PLATFORM=xcb "$bin" "$file" &
app_pid=$!

window=
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --name '^Quibbet$' 2>/dev/null | head -n1) && [ -n "$window" ] && break
  kill -0 "$app_pid" 2>/dev/null || { echo "quibbet exited before its window showed" >&2; exit 1; }
  sleep 0.1
done
[ -n "$window" ] || { echo "the Quibbet window did not show" >&2; exit 1; }

# Without a window manager the window needs the focus given to it.
sleep 0.5
xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers F5
sleep "$after"
import -window "$window" "$out"
echo "Wrote $out"

#!/usr/bin/env bash
# Makes the README's animation: exports an example with quibbet-cli, drawn as
# the play area draws it, at twice the pixels for sharp text.
#
#   scripts/readme-animation.sh [FILE.txt [OUT.gif]]
#
# FILE.txt defaults to examples/rocket.txt, OUT.gif to docs/rocket.gif. The
# program is build/cli/quibbet-cli, built first when missing; QUIBBET_CLI names
# another one.
set -euo pipefail
source "$(dirname "$0")/common.sh"

file=${1:-$QUIBBET_ROOT/examples/rocket.txt}
out=${2:-$QUIBBET_ROOT/docs/rocket.gif}
cli=${QUIBBET_CLI:-$QUIBBET_ROOT/build/cli/quibbet-cli}

if [ ! -x "$cli" ]; then
  quibbet_install_packages "${QUIBBET_BUILD_PACKAGES[@]}"
  quibbet_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
fi
mkdir -p "$(dirname "$out")"
"$cli" export --scale 2 "$file" -o "$out"
echo "Wrote $out"

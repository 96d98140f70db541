#!/usr/bin/env bash
# Shared set-up for run.sh, test.sh, bench.sh and package.sh: install the
# Debian 12 packages that are missing, then configure and build with CMake.
#
# Each script installs only what it needs; a new package goes in exactly one
# list:
#   QUIBBET_BUILD_PACKAGES    what the program needs to build and to run
#                             (compilers, -dev packages of libraries linked
#                             into quibbet or quibbet-cli, run-time plugins
#                             and fonts); every script installs these. They
#                             are debian/control's Build-Depends too.
#   QUIBBET_TEST_PACKAGES     test frameworks and the tools the tests call
#                             (./test.sh and CI), the tests of the installed
#                             package (debian/tests) among them.
#   QUIBBET_FORMAT_PACKAGES   the formatter CI checks the sources with
#                             (.ci/run).
#   QUIBBET_BENCH_BUILD_PACKAGES
#                             what building the benchmarks needs besides
#                             the program (./bench.sh, and CI, which builds
#                             them so that they keep building).
#   QUIBBET_BENCH_PACKAGES    what only running the benchmarks and the
#                             fuzzer needs (./bench.sh).
#   QUIBBET_PACKAGE_PACKAGES  what building and checking the Debian package
#                             needs (./package.sh).
# scripts/debian-build-depends.sh writes Build-Depends from these lists and
# checks debian/ against them (./package.sh and the tests run it).

QUIBBET_BUILD_PACKAGES=(
  g++ cmake make pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev libxcb1-dev
  libgif-dev libwebp-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  fonts-dejavu-core
)

QUIBBET_TEST_PACKAGES=(
  libgtest-dev libgmock-dev libqt6test6 libvterm-dev
  xvfb xauth xdotool x11-utils x11-xkb-utils xclip imagemagick bc
  openbox wmctrl
  desktop-file-utils appstream
  webp asciinema chromium-headless-shell firefox-esr libxml2-utils
  ffmpeg
  ttyrec bsdutils tmux less strace
  bash-completion zsh fish
  fonts-noto-cjk fonts-noto-color-emoji fonts-dejavu-extra
)

QUIBBET_FORMAT_PACKAGES=(
  clang-format
)

QUIBBET_BENCH_BUILD_PACKAGES=(
  libxcb-xtest0-dev
)

QUIBBET_BENCH_PACKAGES=(
  xvfb
  clang libclang-rt-dev
  gifsicle
)

QUIBBET_PACKAGE_PACKAGES=(
  dpkg-dev debhelper lintian git
)

quibbet_install_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Missing packages (${missing[*]}) and no sudo to install them." >&2; return 1; }
    sudo=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# quibbet_npm_ci DIR: installs DIR's npm packages exactly as its
# package-lock.json pins them. Node.js and npm come from Debian when there is
# no npm yet; a Node.js that brings its own npm is kept, as Debian's npm
# package would replace it.
quibbet_npm_ci() {
  command -v npm >/dev/null || quibbet_install_packages nodejs npm
  npm ci --prefix "$1" --no-audit --no-fund --loglevel=error >/dev/null
}

# quibbet_stage NAME COMMAND...: runs COMMAND and says how long it took. With
# QUIBBET_STAGE_LOG set, the line is also added to that file, so that a caller
# running several scripts can sum them up at the end.
quibbet_stage() {
  local name=$1 start=$SECONDS status=0 line
  shift
  "$@" || status=$?
  line=$(printf '%-16s %3dm%02ds' "$name" $(((SECONDS - start) / 60)) $(((SECONDS - start) % 60)))
  [ "$status" -eq 0 ] || line+=" (failed, status $status)"
  echo "== $line"
  if [ -n "${QUIBBET_STAGE_LOG:-}" ]; then echo "$line" >>"$QUIBBET_STAGE_LOG"; fi
  return "$status"
}

# quibbet_build DIR [cmake options...]
quibbet_build() {
  local dir=$1; shift
  cmake -S "$QUIBBET_ROOT" -B "$QUIBBET_ROOT/$dir" "$@" >/dev/null
  cmake --build "$QUIBBET_ROOT/$dir" -j"$(nproc)"
}

QUIBBET_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

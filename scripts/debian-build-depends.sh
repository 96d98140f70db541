#!/usr/bin/env bash
# debian/control's Build-Depends, made from the package lists of
# scripts/common.sh, so that a library added there cannot be missed here.
#
#   scripts/debian-build-depends.sh           prints the field
#   scripts/debian-build-depends.sh --check   fails when debian/control's differs, or when
#                                             an autopkgtest depends on a tool in no list
#   scripts/debian-build-depends.sh --write   puts the field into debian/control
#
# Which list feeds which field:
#   QUIBBET_BUILD_PACKAGES  -> Build-Depends (after debhelper-compat), less
#                              Build-Essential's packages, which every Debian
#                              build has, and less what the binary package
#                              depends on or recommends instead: the pieces
#                              that are only looked up at run time (Qt's
#                              platform plugins, fonts).
#   QUIBBET_TEST_PACKAGES   -> the tools debian/tests/control's Depends may
#                              name (besides quibbet itself).
#   QUIBBET_PACKAGE_PACKAGES   only what ./package.sh installs on the host.
# The binary package's Depends come from the programs (dpkg-shlibdeps), plus
# the run-time pieces named in debian/control.
set -euo pipefail
source "$(dirname "$0")/common.sh"

control=$QUIBBET_ROOT/debian/control
tests_control=$QUIBBET_ROOT/debian/tests/control
build_essential=(g++ gcc make libc6-dev dpkg-dev)

# names FILE FIELD: the package names in every FIELD of FILE, one a line;
# versions, architectures, alternatives after the first and substitutions
# such as ${shlibs:Depends} go.
names() {
  awk -v field="$2" '
    /^[^ \t#]/ { in_field = tolower($0) ~ "^" tolower(field) ":"; if (in_field) sub(/^[^:]*:/, "") }
    /^#/ { next }
    in_field { print }' "$1" |
    tr ',' '\n' | sed -E 's/\|.*//; s/\(.*\)//; s/\[.*\]//; s/^[[:space:]]+//; s/[[:space:]]+$//' |
    grep -v -e '^$' -e '^\$' || true
}

build_depends() {
  local runtime package
  runtime=" ${build_essential[*]} $(names "$control" Depends | tr '\n' ' ') $(names "$control" Recommends | tr '\n' ' ') "
  echo "Build-Depends:"
  {
    echo "debhelper-compat (= 13)"
    for package in "${QUIBBET_BUILD_PACKAGES[@]}"; do
      [[ $runtime == *" $package "* ]] || echo "$package"
    done
  } | sed 's/^/ /; $!s/$/,/'
}

# The Build-Depends field as debian/control has it now.
current_build_depends() {
  awk '/^[^ \t]/ { in_field = /^Build-Depends:/ } in_field' "$control"
}

case ${1:-} in
  '')
    build_depends
    ;;
  --check)
    status=0
    if ! diff -u <(current_build_depends) <(build_depends) >&2; then
      echo "debian/control's Build-Depends differ from scripts/common.sh's lists (+ is what they give): run $0 --write" >&2
      status=1
    fi
    known=" quibbet ${QUIBBET_TEST_PACKAGES[*]} "
    for package in $(names "$tests_control" Depends); do
      [[ $known == *" $package "* || $package == @* ]] && continue
      echo "debian/tests/control depends on $package, which is in no list of scripts/common.sh: add it to QUIBBET_TEST_PACKAGES" >&2
      status=1
    done
    exit "$status"
    ;;
  --write)
    field=$(build_depends)
    awk -v field="$field" '
      /^[^ \t]/ { in_field = /^Build-Depends:/; if (in_field) print field }
      !in_field' "$control" >"$control.new"
    mv "$control.new" "$control"
    ;;
  *)
    sed -n '5,7p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
    ;;
esac

#!/usr/bin/env bash
# Builds the Debian source and binary packages from debian/ with
# dpkg-buildpackage, then checks them with lintian (--pedantic, info tags
# shown and explained): an error or a warning fails. Everything lands in
# build-package/:
#
#   quibbet_VERSION.orig.tar.xz, quibbet_VERSION-REVISION.dsc and
#   .debian.tar.xz   the source package
#   quibbet_VERSION-REVISION_ARCH.deb
#                    both programs and everything around them
#   quibbet-dbgsym_VERSION-REVISION_ARCH.deb
#                    their debugging symbols
#   quibbet_VERSION-REVISION_ARCH.changes and .buildinfo
#
# It packages the commit checked out (HEAD), taken with git archive, so that
# any clone of a commit gives the same package; uncommitted changes are left
# out. Install the result with: sudo apt install ./build-package/quibbet_*.deb
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"
quibbet_install_packages "${QUIBBET_BUILD_PACKAGES[@]}" "${QUIBBET_PACKAGE_PACKAGES[@]}"
cd "$QUIBBET_ROOT"

scripts/debian-build-depends.sh --check
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
  echo "package.sh: packaging HEAD; the uncommitted changes are left out" >&2

upstream=$(git show HEAD:CMakeLists.txt | sed -n 's/^project(quibbet VERSION \([^ ]*\) .*/\1/p')
version=$(git show HEAD:debian/changelog | dpkg-parsechangelog -l- -S Version)
if [ "${version%-*}" != "$upstream" ]; then
  echo "debian/changelog is at $version, CMakeLists.txt at $upstream: add a changelog entry" >&2
  exit 1
fi
arch=$(dpkg --print-architecture)

out=$QUIBBET_ROOT/build-package
rm -rf "$out"
mkdir -p "$out"
# The upstream tarball is the tree without debian/; dpkg-source takes it from
# beside the unpacked tree, and dpkg-buildpackage writes its results there.
git archive --format=tar --prefix="quibbet-$upstream/" HEAD -- . ':(exclude)debian' |
  xz -6 >"$out/quibbet_$upstream.orig.tar.xz"
git archive --format=tar --prefix="quibbet-$upstream/" HEAD | tar -C "$out" -x
(cd "$out/quibbet-$upstream" && dpkg-buildpackage -us -uc -J"$(nproc)")

changes=$out/quibbet_${version}_$arch.changes
deb=$out/quibbet_${version}_$arch.deb
echo
echo "== built"
(cd "$out" && ls -1 ./*.dsc ./*.tar.* ./*.deb ./*.changes)
dpkg-deb --field "$deb" Package Version Architecture Installed-Size Depends Recommends
echo "== lintian --pedantic --display-info --info $(basename "$changes")"
lintian --pedantic --display-info --info --fail-on error,warning "$changes"
echo "lintian: no errors, no warnings"

#!/usr/bin/env bash
# Builds the Debian package build-package/quibbet_<version>_<arch>.deb, with
# both programs, the desktop entry, the icon, the metainfo, the manual pages
# and the copyright file, then checks it with lintian (errors fail the build).
#
# Its dependencies come from the binaries through dpkg-shlibdeps, plus
# qt6-qpa-plugins: Qt loads its X11 and Wayland plugins at run time, where no
# linker sees them. Install the result with: sudo apt install ./build-package/quibbet_*.deb
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"
quibbet_install_packages "${QUIBBET_BUILD_PACKAGES[@]}" "${QUIBBET_PACKAGE_PACKAGES[@]}"

version=$(sed -n 's/^project(quibbet VERSION \([^ ]*\) .*/\1/p' "$QUIBBET_ROOT/CMakeLists.txt")
arch=$(dpkg --print-architecture)
changelog_version=$(dpkg-parsechangelog -l "$QUIBBET_ROOT/dist/changelog" -S Version)
if [ "$version" != "$changelog_version" ]; then
  echo "dist/changelog is at $changelog_version, CMakeLists.txt at $version: add a changelog entry" >&2
  exit 1
fi

out=$QUIBBET_ROOT/build-package
stage=$out/debian/quibbet
deb=$out/quibbet_${version}_${arch}.deb

# Debian's build flags (hardening included) and build type, as a Debian
# package build would use them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
quibbet_build build-package/build -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr \
  "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)"

umask 022
rm -rf "$stage" "$deb"
DESTDIR=$stage cmake --install "$out/build" >/dev/null
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$stage"/usr/bin/*
doc=$stage/usr/share/doc/quibbet
install -D -m 644 "$QUIBBET_ROOT/dist/copyright" "$doc/copyright"
gzip -9n -c "$QUIBBET_ROOT/dist/changelog" >"$doc/changelog.gz"
gzip -9n "$stage"/usr/share/man/man1/*.1

# dpkg-shlibdeps reads the source package's debian/control; a minimal one
# beside the staged tree (debian/quibbet, known by its DEBIAN/) will do.
mkdir -p "$stage/DEBIAN"
printf 'Source: quibbet\n\nPackage: quibbet\nArchitecture: any\n' >"$out/debian/control"
depends=$(cd "$out" && dpkg-shlibdeps -O -edebian/quibbet/usr/bin/quibbet -edebian/quibbet/usr/bin/quibbet-cli |
  sed -n 's/^shlibs:Depends=//p')

(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
cat >"$stage/DEBIAN/control" <<CONTROL
Package: quibbet
Version: $version
Architecture: $arch
Maintainer: $(dpkg-parsechangelog -l "$QUIBBET_ROOT/dist/changelog" -S Maintainer)
Installed-Size: $(du -sk --exclude=DEBIAN "$stage" | cut -f1)
Depends: $depends, qt6-qpa-plugins
Recommends: fonts-dejavu-core
Section: graphics
Priority: optional
Description: write and play text animations
 Quibbet is a small desktop program for writing and playing text
 animations: frames of character art, each closed by a delay marker such
 as <400> that says how many milliseconds the frame stays on screen. Type
 or load the text in the editor, press F5 to play it and F8 to stop.
 .
 The companion command quibbet-cli checks animation files for mistakes,
 reporting where a playback would stop, plays them in a terminal, and
 exports them as an animated GIF or WebP, an asciicast or a web page.
CONTROL

dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "Built $deb"
dpkg-deb --field "$deb" Package Version Architecture Installed-Size Depends
echo "== lintian"
lintian --info --display-info --fail-on error "$deb" && echo "lintian: no errors"

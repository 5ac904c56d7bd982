#!/bin/sh
# The Debian package, built from a tree of its own that holds the program alone: compiled with
# dpkg-buildflags' hardening, installed under /usr into a staging directory, stripped of what
# dh_strip strips, every time set to the last commit's, and packed by dpkg-deb. Two runs
# from the same commit give the same bytes.
# Usage: scripts/deb.sh TREE   (the package is TREE/sealix_VERSION_ARCH.deb)
set -eu
# The package's modes are set below whatever the caller's umask; files made after that
# (DEBIAN and what it holds) get the usual ones from this umask.
umask 022
tree=$(mkdir -p "$1" && cd "$1" && pwd)
log=$tree/deb.log
version=$(dpkg-parsechangelog -l dist/changelog -S Version)
maintainer=$(dpkg-parsechangelog -l dist/changelog -S Maintainer)
arch=$(dpkg --print-architecture)
# The changelog's first entry names the version: the program's own, with the package's revision.
grep -q "^project(sealix VERSION ${version%-*} " CMakeLists.txt ||
  { echo "dist/changelog is at $version, CMakeLists.txt's project is not at ${version%-*}" >&2; exit 1; }
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
    SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l dist/changelog -S Timestamp)
fi
export SOURCE_DATE_EPOCH

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cxxflags=$(dpkg-buildflags --get CXXFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$cppflags $cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DSEALIX_TESTS=OFF -DSEALIX_BENCH=OFF -DSEALIX_ZSH_COMPLETION_DIR=share/zsh/vendor-completions \
  >"$log" 2>&1 || { cat "$log"; exit 1; }
cmake --build "$tree" -j "${JOBS:-2}" --target sealix manpage >>"$log" 2>&1 || { cat "$log"; exit 1; }

# Laid out as dpkg-shlibdeps expects a package's files: debian/PACKAGE beside debian/control.
stage=$tree/pkg/debian/sealix
rm -rf "$tree/pkg"
DESTDIR=$stage cmake --install "$tree" >>"$log" 2>&1 || { cat "$log"; exit 1; }
strip --remove-section=.comment --remove-section=.note "$stage/usr/bin/sealix"
gzip -9n -c dist/changelog >"$stage/usr/share/doc/sealix/changelog.Debian.gz"
mkdir -p "$stage/usr/share/lintian/overrides"
cp dist/lintian-overrides "$stage/usr/share/lintian/overrides/sealix"
mkdir -p "$stage/DEBIAN"
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage/usr/bin/sealix"

# dpkg-shlibdeps wants a source package's control file; a minimal one will do.
printf 'Source: sealix\n\nPackage: sealix\nArchitecture: any\n' >"$tree/pkg/debian/control"
depends=$(cd "$tree/pkg" && dpkg-shlibdeps -O -e "debian/sealix/usr/bin/sealix" 2>>"$log" | sed -n 's/^shlibs:Depends=//p')

(cd "$stage" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$stage/DEBIAN/md5sums"
size=$(du -sk --apparent-size "$stage/usr" | cut -f1)
sed -e "s|@VERSION@|$version|" -e "s|@ARCH@|$arch|" -e "s|@MAINTAINER@|$maintainer|" \
    -e "s|@SIZE@|$size|" -e "s|@DEPENDS@|$depends|" dist/control.in >"$stage/DEBIAN/control"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"
# Every time is the commit's, so that another checkout of it gives the same bytes too.
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

deb=$tree/sealix_${version}_${arch}.deb
dpkg-deb --root-owner-group --threads-max=1 --build "$stage" "$deb" >>"$log" 2>&1 || { cat "$log"; exit 1; }
echo "$deb"

#!/bin/sh
# The Debian package as a distribution would take it: lintian finds no error and no warning,
# builds of the same commit in another tree give the same bytes, under umask 027 and 077 as
# under the caller's, building it leaves the main build tree alone, and it goes through
# install with dpkg, a run from /usr/bin and removal with nothing left behind. Needs root for dpkg; skipped with a note otherwise.
set -eu
BUILD=${BUILD:-build}
if [ "$(id -u)" != 0 ]; then
  echo "package check skipped: dpkg -i needs root"
  exit 0
fi
if dpkg-query -W -f='${Status}' sealix 2>/dev/null | grep -q 'install ok installed'; then
  echo "package check skipped: a sealix package is installed already"
  exit 0
fi
fail() {
  echo "package check: $*"
  exit 1
}
sum_of() { if [ -f "$1" ]; then sha256sum <"$1"; else echo none; fi; }

manifest_before=$(sum_of "$BUILD/install_manifest.txt")
deb=$(make --no-print-directory deb BUILD="$BUILD" | tail -n 1)
[ "$(sum_of "$BUILD/install_manifest.txt")" = "$manifest_before" ] ||
  fail "make deb rewrote $BUILD/install_manifest.txt"
if [ -e "$BUILD-deb/tests/CTestTestfile.cmake" ] || [ -e "$BUILD-deb/bench" ]; then
  fail "make deb configured the tests or the benchmarks"
fi

# lintian's own tags of info and pedantic level may stay; errors and warnings may not.
lintian --pedantic --display-info --show-overrides "$deb" >"$BUILD-deb/lintian.log" 2>&1 || true
sed 's/^/  /' "$BUILD-deb/lintian.log"
! grep -q '^[EW]: ' "$BUILD-deb/lintian.log" || fail "lintian reports errors or warnings"

# The same commit built again in another tree, at another path, under strict umasks: the
# package's modes are its own, not the builder's.
again=$(mktemp -d)
trap 'rm -rf "$again"' EXIT
for mask in 027 077; do
  out=$( (umask $mask && make --no-print-directory deb BUILD="$again/build") 2>&1) || true
  deb2=$(echo "$out" | tail -n 1)
  [ -f "$deb2" ] || fail "make deb under umask $mask made no package: $(echo "$out" | tail -n 3)"
  cmp -s "$deb" "$deb2" || fail "the build under umask $mask differs: $(sha256sum "$deb" "$deb2")"
done
echo "package check: builds under umask $(umask), 027 and 077 gave the same bytes, $(sha256sum "$deb" | cut -d' ' -f1)"

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }')
dpkg -i "$deb" >/dev/null
version=$(/usr/bin/sealix --version | head -n 1)
[ "$version" = "sealix 1.3" ] || fail "/usr/bin/sealix --version said '$version'"
for f in /usr/share/man/man1/sealix.1.gz /usr/share/bash-completion/completions/sealix \
         /usr/share/zsh/vendor-completions/_sealix /usr/share/fish/vendor_completions.d/sealix.fish \
         /usr/share/doc/sealix/copyright /usr/share/doc/sealix/changelog.Debian.gz; do
  [ -f "$f" ] || fail "$f is missing"
done
dpkg -r sealix >/dev/null
for f in $files; do
  [ ! -e "$f" ] || fail "$f left behind by dpkg -r"
done
echo "package check: $(basename "$deb") installed, ran '$version' from /usr/bin, removed cleanly"

#!/bin/sh
# The Debian package's round trip: built, installed with dpkg, run from /usr/bin, removed,
# and nothing of it left behind. Needs root for dpkg; skipped with a note otherwise.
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
make --no-print-directory deb BUILD="$BUILD" >/dev/null
deb=$(ls "$BUILD"/package/sealix_*.deb)
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }')
dpkg -i "$deb" >/dev/null
version=$(/usr/bin/sealix --version)
[ "$version" = "sealix 1.3" ] || { echo "package check: /usr/bin/sealix --version said '$version'"; exit 1; }
[ -f /usr/share/man/man1/sealix.1.gz ] && [ -f /usr/share/bash-completion/completions/sealix ] ||
  { echo "package check: the manual page or the completion is missing"; exit 1; }
dpkg -r sealix >/dev/null
for f in $files; do
  [ ! -e "$f" ] || { echo "package check: $f left behind by dpkg -r"; exit 1; }
done
echo "package check: $(basename "$deb") installed, ran '$version' from /usr/bin, removed cleanly"

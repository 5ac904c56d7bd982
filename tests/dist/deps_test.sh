#!/bin/sh
# scripts/deps.sh off Debian: where dpkg-query is missing, where it has an empty package
# database, and where apt-get is missing, it looks for the tools and pkg-config modules
# themselves, is silent when all are there, and names each missing one with its Debian,
# Fedora and Arch package; for the Debian package, dpkg-dev's tools as well as dpkg's.
# Usage: deps_test.sh SOURCE_DIR
set -u
src=$1
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}

# Every command of PATH but dpkg's and apt's, so that nothing is installed whatever the
# script does; in $t/nocmake without cmake, in $t/nodpkgdev without dpkg-buildflags.
mkdir "$t/bin" "$t/nocmake" "$t/nodpkgdev" "$t/pc" "$t/emptydb" "$t/fulldb"
IFS=:
for dir in $PATH; do
  [ -d "$dir" ] || continue
  for f in "$dir"/*; do
    name=${f##*/}
    case $name in dpkg-query | apt-get | apt) continue ;; esac
    if [ ! -x "$f" ] || [ -e "$t/bin/$name" ]; then continue; fi
    ln -s "$f" "$t/bin/$name"
    [ "$name" = cmake ] || ln -s "$f" "$t/nocmake/$name"
    [ "$name" = dpkg-buildflags ] || ln -s "$f" "$t/nodpkgdev/$name"
  done
done
unset IFS
# A dpkg-query whose database is empty, and one that holds every package (but no apt-get).
# shellcheck disable=SC2016 # $3 is the fake command's own argument
printf '#!/bin/sh\necho "dpkg-query: no packages found matching $3" >&2\nexit 1\n' >"$t/emptydb/dpkg-query"
printf '#!/bin/sh\necho "install ok installed"\n' >"$t/fulldb/dpkg-query"
chmod +x "$t/emptydb/dpkg-query" "$t/fulldb/dpkg-query"

deps() {   # deps PATH GROUP [VAR=VALUE]: runs deps.sh, its messages in $t/out
  path=$1 group=$2
  shift 2
  env PATH="$path" "$@" sh "$src/scripts/deps.sh" "$group" >"$t/out" 2>&1
}

for db in "" "$t/emptydb:" "$t/fulldb:"; do
  for group in build test; do
    deps "$db$t/bin" $group || fail "$group with every package there (${db:-no dpkg-query}): $(cat "$t/out")"
    [ ! -s "$t/out" ] || fail "$group with every package there (${db:-no dpkg-query}) said: $(cat "$t/out")"
  done
  if deps "$db$t/nocmake" build; then fail "cmake hidden (${db:-no dpkg-query}), and the check passed"; fi
  grep -q 'the command cmake: Debian cmake, Fedora cmake, Arch cmake' "$t/out" ||
    fail "cmake hidden (${db:-no dpkg-query}): $(cat "$t/out")"
  if grep -q ncurses "$t/out"; then fail "cmake hidden, and ncursesw named too: $(cat "$t/out")"; fi
done
if deps "$t/bin" build PKG_CONFIG_LIBDIR="$t/pc"; then fail "ncursesw hidden, and the check passed"; fi
grep -q 'the pkg-config module ncursesw: Debian libncurses-dev, Fedora ncurses-devel, Arch ncurses' "$t/out" ||
  fail "ncursesw hidden: $(cat "$t/out")"

# The Debian package needs dpkg-dev's tools, not dpkg-deb alone.
if [ -e "$t/bin/dpkg-buildflags" ] && [ -e "$t/bin/dpkg-deb" ]; then
  if deps "$t/nodpkgdev" deb; then fail "dpkg-buildflags hidden, and the deb check passed"; fi
  grep -q 'the command dpkg-buildflags: Debian dpkg-dev, Fedora dpkg-dev, Arch dpkg' "$t/out" ||
    fail "dpkg-buildflags hidden: $(cat "$t/out")"
  if grep -q dpkg-deb "$t/out"; then fail "dpkg-buildflags hidden, and dpkg-deb named too: $(cat "$t/out")"; fi
else
  echo "the deb group's check not run: dpkg-buildflags or dpkg-deb missing here"
fi
exit $failed

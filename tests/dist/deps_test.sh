#!/bin/sh
# scripts/deps.sh where dpkg-query is missing, as off Debian: it looks for the tools and
# pkg-config modules themselves, is silent when all are there, and names each missing one
# with its Debian, Fedora and Arch package.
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
# script does (and, in $t/nocmake, cmake too).
mkdir "$t/bin" "$t/nocmake" "$t/pc"
IFS=:
for dir in $PATH; do
  [ -d "$dir" ] || continue
  for f in "$dir"/*; do
    name=${f##*/}
    case $name in dpkg-query | apt-get | apt) continue ;; esac
    if [ ! -x "$f" ] || [ -e "$t/bin/$name" ]; then continue; fi
    ln -s "$f" "$t/bin/$name"
    [ "$name" = cmake ] || ln -s "$f" "$t/nocmake/$name"
  done
done
unset IFS
deps() {   # deps PATH GROUP [VAR=VALUE]: runs deps.sh, its messages in $t/out
  path=$1 group=$2
  shift 2
  env PATH="$path" "$@" sh "$src/scripts/deps.sh" "$group" >"$t/out" 2>&1
}

for group in build test; do
  deps "$t/bin" $group || fail "$group with every package there: $(cat "$t/out")"
  [ ! -s "$t/out" ] || fail "$group with every package there said: $(cat "$t/out")"
done
if deps "$t/bin" build PKG_CONFIG_LIBDIR="$t/pc"; then fail "ncursesw hidden, and the check passed"; fi
grep -q 'the pkg-config module ncursesw: Debian libncurses-dev, Fedora ncurses-devel, Arch ncurses' "$t/out" ||
  fail "ncursesw hidden: $(cat "$t/out")"
if deps "$t/nocmake" build; then fail "cmake hidden, and the check passed"; fi
grep -q 'the command cmake: Debian cmake, Fedora cmake, Arch cmake' "$t/out" || fail "cmake hidden: $(cat "$t/out")"
if grep -q ncurses "$t/out"; then fail "cmake hidden, and ncursesw named too: $(cat "$t/out")"; fi
exit $failed

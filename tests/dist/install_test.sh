#!/bin/sh
# make install and make uninstall under a PREFIX, staged with DESTDIR or not: uninstall
# removes what install put under that PREFIX and DESTDIR, and nothing else (not another
# install's files, not a file changed since, not a file of the user's).
# Usage: install_test.sh SOURCE_DIR
set -u
src=$1
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
failed=0
FILES="bin/sealix share/man/man1/sealix.1.gz share/bash-completion/completions/sealix
share/zsh/site-functions/_sealix share/fish/vendor_completions.d/sealix.fish share/doc/sealix/copyright"

mk() {   # mk TARGET VAR=VALUE...: make in the source tree, the program built in a tree of the test's
  make --no-print-directory -C "$src" "$@" BUILD="$t/build" DEPS=no JOBS=4 >"$t/log" 2>&1
}
fail() {
  echo "FAILED: $*"
  failed=1
}
expect_files() {   # expect_files present|absent ROOT
  for f in $FILES; do
    if [ "$1" = present ] && [ ! -f "$2/$f" ]; then fail "$2/$f is missing"; fi
    if [ "$1" = absent ] && [ -e "$2/$f" ]; then fail "$2/$f is still there"; fi
  done
}

# A live install under the prefix, and a staged one of the same prefix beside it.
mk install PREFIX="$t/usr" || { cat "$t/log"; exit 1; }
mk install PREFIX="$t/usr" DESTDIR="$t/stage" || fail "the staged install: $(cat "$t/log")"
expect_files present "$t/usr"
expect_files present "$t/stage$t/usr"
mk uninstall PREFIX="$t/usr" DESTDIR="$t/stage" || fail "the staged uninstall: $(cat "$t/log")"
expect_files absent "$t/stage$t/usr"
[ ! -e "$t/stage$t/usr/share/doc/sealix" ] || fail "the staged doc directory is left"
expect_files present "$t/usr"

# Another prefix holds nothing of this install: nothing is removed there, and it says so.
if mk uninstall PREFIX="$t/opt"; then fail "uninstall of a prefix never installed to succeeded"; fi
expect_files present "$t/usr"

# A file changed since the install, and a file of the user's, stay.
echo "the user's own" >"$t/usr/bin/sealix"
echo "another program" >"$t/usr/bin/other"
mk uninstall PREFIX="$t/usr" || fail "the live uninstall: $(cat "$t/log")"
grep -q "kept $t/usr/bin/sealix" "$t/log" || fail "no word of the changed file kept: $(cat "$t/log")"
[ "$(cat "$t/usr/bin/sealix")" = "the user's own" ] || fail "the changed bin/sealix was removed"
[ -f "$t/usr/bin/other" ] || fail "the user's bin/other was removed"
for f in $FILES; do
  [ "$f" = bin/sealix ] || [ ! -e "$t/usr/$f" ] || fail "$t/usr/$f is still there"
done
exit $failed

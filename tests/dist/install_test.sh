#!/bin/sh
# make install and make uninstall under a PREFIX, staged with DESTDIR or not: uninstall
# removes what install put under that PREFIX and DESTDIR, and nothing else (not another
# install's files, not a file changed since, not a file of the user's), whichever build tree
# installed there and whether or not that tree is still there.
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
mk2() {   # the same in a second build tree
  make --no-print-directory -C "$src" "$@" BUILD="$t/build2" DEPS=no JOBS=4 >"$t/log" 2>&1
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

# Two trees install to one prefix: one install stands there, and one uninstall, from either
# tree, removes it; the other then finds nothing to remove and says so. A file an earlier
# install recorded that the later one did not write is removed too.
mk2 install PREFIX="$t/two" || fail "the second tree's install: $(cat "$t/log")"
echo "from an earlier install" >"$t/two/share/extra"
printf '%s  %s\n' "$(sha256sum <"$t/two/share/extra" | cut -d' ' -f1)" "$t/two/share/extra" \
  >>"$t/two/share/sealix/installed"
mk install PREFIX="$t/two" || fail "the first tree's install over it: $(cat "$t/log")"
mk2 uninstall PREFIX="$t/two" || fail "the second tree's uninstall: $(cat "$t/log")"
expect_files absent "$t/two"
[ ! -e "$t/two/share/extra" ] || fail "the earlier install's recorded file is left"
[ ! -e "$t/two/share/sealix" ] || fail "the record's directory is left"
if mk uninstall PREFIX="$t/two"; then fail "a second uninstall of one install succeeded: $(cat "$t/log")"; fi
grep -q "nothing was installed under $t/two" "$t/log" || fail "the second uninstall said: $(cat "$t/log")"

# The record outlives the build tree: make clean, and uninstall still removes every file.
mk install PREFIX="$t/kept" || fail "the install before make clean: $(cat "$t/log")"
mk clean || fail "make clean: $(cat "$t/log")"
mk uninstall PREFIX="$t/kept" || fail "the uninstall after make clean: $(cat "$t/log")"
expect_files absent "$t/kept"
exit $failed

#!/bin/sh
# The manual page as man shows it on an 80-column terminal: groff has nothing to warn of
# (a table wider than the line among it), and its date is not older than the latest release
# in the changelog.
# Usage: manual_test.sh SOURCE_DIR
set -u
src=$1
page=$src/doc/sealix.1
failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}
command -v groff >/dev/null 2>&1 || { echo "groff is not installed: the manual is not tested"; exit 77; }
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT

LC_ALL=C.UTF-8 groff -t -man -Tutf8 -rLL=80n -rLT=80n "$page" >"$t/page" 2>"$t/warnings"
[ ! -s "$t/warnings" ] || fail "groff at 80 columns: $(cat "$t/warnings")"

# The manual's date is a month (YYYY-MM); the changelog's latest entry may not be later.
th=$(sed -n 's/^\.TH [^ ]* [^ ]* "\([^"]*\)".*/\1/p' "$page")
case $th in
  [0-9][0-9][0-9][0-9]-[0-1][0-9]) ;;
  *) fail ".TH's date is '$th', not a month as YYYY-MM" ;;
esac
released=$(sed -n 's/^ -- .*>  \(.*\)$/\1/p' "$src/dist/changelog" | head -n 1)
released=$(date -u -d "$released" +%Y-%m) || fail "the changelog's date cannot be read"
[ "$(printf '%s\n%s\n' "$released" "$th" | LC_ALL=C sort | tail -n 1)" = "$th" ] ||
  fail ".TH says $th, older than the changelog's latest entry ($released)"
exit $failed

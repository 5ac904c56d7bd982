#!/bin/sh
# Makes a directory of sample files for a first try of the program, unless it is there
# already (what was ciphered in it stays so, to be restored by a second run).
# Usage: scripts/samples.sh DIR
set -eu
dir=$1
[ -d "$dir" ] && exit 0
mkdir -p "$dir/letters" "$dir/photos"
cat >"$dir/notes.txt" <<'TEXT'
Sample notes: cipher this file under a password, then run the program again and
type the same password to get these lines back.
TEXT
cat >"$dir/budget.csv" <<'TEXT'
month,rent,food,books
January,700,310,42
February,700,295,18
TEXT
printf 'Dear Ann,\n\nthe plans are in the usual place.\n\nBob\n' >"$dir/letters/to-ann.txt"
printf 'Dear Bob,\n\nthank you, found them.\n\nAnn\n' >"$dir/letters/to-bob.txt"
# A small binary file: every byte value once.
i=0; while [ $i -lt 256 ]; do printf "\\$(printf '%03o' $i)"; i=$((i + 1)); done >"$dir/photos/bytes.bin"
echo "sample files made in $dir"

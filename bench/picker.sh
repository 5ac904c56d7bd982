#!/bin/sh
# The file picker entering a directory of 100,000 entries, against `ls -l` on it.
# Usage: bench/picker.sh [BUILD_DIR]
set -eu
build=$(cd "${1:-build}" && pwd)
bench="$build/bench/bench_picker"
program="$build/sealix"
for f in "$bench" "$program"; do
  [ -x "$f" ] || { echo "missing $f: build first" >&2; exit 1; }
done

# On disk rather than in memory, like a user's directory.
work=$(mktemp -d "${BENCH_TMPDIR:-/var/tmp}/picker-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/big"
(cd "$work/big" && seq -f 'f%06g' 0 99999 | xargs touch)

"$bench" "$work" big f000001 -- "$program"

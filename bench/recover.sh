#!/bin/sh
# The recovery of passwords from the files people have: bench/corpus/recover.sh makes the
# corpus with the real writers of each kind (scripts/deps.sh bench installs them), then
# bench_recover ciphers each file under random passwords of each length, runs `sealix
# --recover` on it and prints the table of what came back and how fast.
# Usage: bench/recover.sh [BUILD_DIR]. BENCH_RECOVER_SECONDS: each run's --max-seconds
# (default 3; the program's own default is 60). BENCH_RECOVER_LENGTHS: the password lengths
# (default 1,2,4,8,12,16,20,24). BENCH_RECOVER_SEALIX: another sealix to measure.
# BENCH_RECOVER_ONLY, BENCH_RECOVER_SKIP: extended regular expressions on the corpus's labels
# (the table's first column): only the files whose label matches the first, none whose label
# matches the second; e.g. BENCH_RECOVER_SKIP='^(text:|HTML|XML)' for the binary kinds alone,
# BENCH_RECOVER_ONLY='^text:' for the text. BENCH_RECOVER_RUNS: runs per file and length
# (default 1).
set -eu
build=${1:-build}
sealix=${BENCH_RECOVER_SEALIX:-$build/sealix}
driver=$build/bench/bench_recover
for prog in "$sealix" "$driver"; do
  [ -x "$prog" ] || { echo "recover.sh: $prog is missing; build first" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/recover-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM HUP
echo "recover.sh: $(nproc) cores; load:$(uptime | sed 's/.*load average//')"
sh "$(dirname "$0")/corpus/recover.sh" "$work" 2>/dev/null
"$driver" "$sealix" "$work" "${BENCH_RECOVER_SECONDS:-3}" "${BENCH_RECOVER_LENGTHS:-1,2,4,8,12,16,20,24}"

#!/bin/sh
# The recovery of passwords from what files of each kind hold: bench_recover makes its corpus
# (a file of every kind in the table, text files of 4 KiB and 64 KiB), ciphers each under
# random passwords, runs `sealix --recover` on it and prints the table of what came back and
# how fast. Usage: bench/recover.sh [BUILD_DIR]. BENCH_RECOVER_SECONDS: each run's
# --max-seconds (default 10; the program's own default is 60).
set -eu
build=${1:-build}
sealix=$build/sealix
driver=$build/bench/bench_recover
for prog in "$sealix" "$driver"; do
  [ -x "$prog" ] || { echo "recover.sh: $prog is missing; build first" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/recover-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM HUP
echo "recover.sh: $(nproc) cores; load:$(uptime | sed 's/.*load average//')"
"$driver" "$sealix" "$work" "${BENCH_RECOVER_SECONDS:-10}"

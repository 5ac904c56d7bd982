#!/bin/sh
# The filter's speed against cat: `cat F | sealix -c --password-file P - | cat >/dev/null`
# against the same line with `cat` in sealix's place, for keys of 3 and 76 bytes, on a
# file held in the page cache. Each figure is the median of paired rounds, the two runs
# of a round back to back in an order that turns each round; the ratio is the median of the
# rounds' own ratios.
# Usage: bench/filter.sh [BUILD_DIR]. BENCH_ROUNDS (default 5); BENCH_MB (1024) the size.
set -eu
build=${1:-build}
sealix=$build/sealix
[ -x "$sealix" ] || { echo "filter.sh: $sealix is missing; build first" >&2; exit 1; }
rounds=${BENCH_ROUNDS:-5}
mb=${BENCH_MB:-1024}
work=$(mktemp -d "${BENCH_DIR:-$build}/filter-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM HUP
F=$work/F
P=$work/P

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

head -c $((mb * 1048576)) /dev/urandom >"$F"
cat "$F" >/dev/null   # into the page cache
# The first cat makes the program read a pipe, as a filter does, not the file itself.
# shellcheck disable=SC2002
through_sealix() { t0=$(now); cat "$F" | "$sealix" -c --password-file "$P" - | cat >/dev/null; since "$t0"; }
# shellcheck disable=SC2002
through_cat() { t0=$(now); cat "$F" | cat | cat >/dev/null; since "$t0"; }

echo "filter.sh: $mb MiB through pipes, $rounds paired rounds per row; load:$(uptime | sed 's/.*load average//')"
for n in 3 76; do
  head -c "$n" /dev/zero | tr '\0' 'k' >"$P"
  echo >>"$P"
  s_all="" c_all="" r_all=""
  r=1
  while [ "$r" -le "$rounds" ]; do
    if [ $((r % 2)) -eq 1 ]; then s=$(through_sealix); c=$(through_cat)
    else c=$(through_cat); s=$(through_sealix); fi
    echo "  round $r: sealix $s s, cat $c s"
    s_all="$s_all $s" c_all="$c_all $c" r_all="$r_all $(ratio "$s" "$c")"
    r=$((r + 1))
  done
  # The lists of figures are split into median's arguments on purpose.
  # shellcheck disable=SC2086
  awk -v mb="$mb" -v n="$n" -v s="$(median $s_all)" -v c="$(median $c_all)" -v r="$(median $r_all)" 'BEGIN {
    printf "filter, %2d-byte key: sealix %6.3f s (%.0f MiB/s), cat %6.3f s (%.0f MiB/s) | sealix/cat %.2f\n",
           n, s, mb / s, c, mb / c, r
  }'
done

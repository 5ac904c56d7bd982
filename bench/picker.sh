#!/bin/sh
# The file picker entering a directory of 100,000 and of 1,000,000 entries, from the Enter to
# its first full page in a pseudo-terminal, against the file manager nnn doing the same and
# against `ls -l` on the directory; with the peak RSS of both programs. Each figure is the
# median of rounds that run the three back to back, in an order that turns each round; the
# ratios are medians of the rounds' own.
# Usage: bench/picker.sh [BUILD_DIR]. BENCH_TMPDIR: the scratch place (on disk, default
# /var/tmp); BENCH_ROUNDS (default 5); BENCH_SIZES (default "100000 1000000").
set -eu
build=$(cd "${1:-build}" && pwd)
bench="$build/bench/bench_picker"
program="$build/sealix"
for f in "$bench" "$program"; do
  [ -x "$f" ] || { echo "picker.sh: missing $f: build first" >&2; exit 1; }
done
nnn=$(command -v nnn || true)
[ -n "$nnn" ] || echo "picker.sh: nnn is missing (scripts/deps.sh bench installs it); measuring without it"
rounds=${BENCH_ROUNDS:-5}
sizes=${BENCH_SIZES:-100000 1000000}

# On disk rather than in memory, like a user's directory.
work=$(mktemp -d "${BENCH_TMPDIR:-/var/tmp}/picker-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM HUP
mkdir "$work/home"   # nnn's settings go here, not into the user's own
results=$work/results
: >"$results"

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

echo "picker.sh: directories in $work, $rounds rounds per size; load:$(uptime | sed 's/.*load average//')"
for n in $sizes; do
  inodes=$(df -Pi "$work" | awk 'NR == 2 { print $4 }')
  if [ "$inodes" != - ] && [ "$inodes" -lt $((n + 1000)) ]; then
    echo "picker.sh: skipping $n entries: only $inodes inodes free in $work"
    continue
  fi
  parent=$work/$n
  mkdir -p "$parent/big"
  (cd "$parent/big" && seq -f 'f%07g' 0 $((n - 1)) | xargs touch)
  "$bench" --ls "$parent/big" >/dev/null   # both then read the directory from the cache
  s_all="" s_rss=0 l_all="" n_all="" n_rss=0 rn_all="" rl_all=""
  r=1
  while [ $r -le "$rounds" ]; do
    case $((r % 3)) in
      1) order="sealix nnn ls" ;;
      2) order="nnn ls sealix" ;;
      0) order="ls sealix nnn" ;;
    esac
    s="" m="" l=""
    for what in $order; do
      case $what in
        sealix)
          set -- $("$bench" --open sealix "$parent" big f0000001 "$program")
          s=$1
          [ "$2" -gt "$s_rss" ] && s_rss=$2 ;;
        nnn)
          [ -n "$nnn" ] || continue
          set -- $(HOME=$work/home "$bench" --open nnn "$parent" big f0000001 "$nnn")
          m=$1
          [ "$2" -gt "$n_rss" ] && n_rss=$2 ;;
        ls) l=$("$bench" --ls "$parent/big") ;;
      esac
    done
    s_all="$s_all $s" l_all="$l_all $l" rl_all="$rl_all $(ratio "$s" "$l")"
    [ -n "$m" ] && n_all="$n_all $m" rn_all="$rn_all $(ratio "$s" "$m")"
    echo "  $n entries, round $r: sealix $s ms, nnn ${m:--} ms, ls -l $l ms"
    r=$((r + 1))
  done
  if [ -n "$nnn" ]; then
    nnn_part=$(awk -v n="$n" -v m="$(median $n_all)" -v rn="$(median $rn_all)" -v sr="$s_rss" -v nr="$n_rss" 'BEGIN {
      printf "nnn %.1f ms, %.1f MiB | sealix/nnn %.3f", m, nr / 1024, rn
      if (n == 1000000) printf " (goal <= 0.15) %s", rn <= 0.15 ? "met" : "MISSED"
      printf ", RSS sealix/nnn %.2f", sr / nr
      if (n == 1000000) printf " (goal <= 0.6) %s", sr / nr <= 0.6 ? "met" : "MISSED"
    }')
  else
    nnn_part="nnn not measured"
  fi
  awk -v n="$n" -v s="$(median $s_all)" -v l="$(median $l_all)" -v rl="$(median $rl_all)" -v sr="$s_rss" \
      -v np="$nnn_part" 'BEGIN {
    printf "%7d entries, Enter to first page: sealix %.1f ms, %.1f MiB | ls -l %.1f ms | sealix/ls -l %.3f", n, s, sr / 1024, l, rl
    if (n == 100000) printf " (goal <= 0.05) %s", rl <= 0.05 ? "met" : "MISSED"
    printf " | %s\n", np
  }' | tee -a "$results"
  rm -rf "$parent"
done

echo "picker.sh summary (medians of $rounds rounds; load at the end:$(uptime | sed 's/.*load average//')):"
cat "$results"

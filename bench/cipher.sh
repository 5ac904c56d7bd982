#!/bin/sh
# Times `sealix --crypt` on a 1 GiB file in the page cache against the same replacement done
# without a cipher (cp, sync, mv) and with openssl's AES-128-CTR, and reports sealix's peak
# memory. Usage: bench/cipher.sh [BUILD_DIR]; BENCH_DIR picks the scratch place (on disk),
# BENCH_MB the file's size.
set -eu
build=${1:-build}
sealix=$build/sealix
driver=$build/bench/bench_cipher
for prog in "$sealix" "$driver"; do
  [ -x "$prog" ] || { echo "cipher.sh: $prog is missing; build first" >&2; exit 1; }
done
command -v openssl >/dev/null || { echo "cipher.sh: openssl is missing" >&2; exit 1; }

base=${BENCH_DIR:-$build}
work=$(mktemp -d "$base/cipher-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM HUP
fstype=$(stat -f -c %T "$work")
case $fstype in
  tmpfs|ramfs) echo "cipher.sh: $work is on $fstype, not on a disk; set BENCH_DIR" >&2; exit 1 ;;
esac

mb=${BENCH_MB:-1024}
F=$work/F
T=$work/T
password="correct horse"
aes_key=000102030405060708090a0b0c0d0e0f
aes_iv=f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }
nth() { n=$1; shift; printf '%s\n' "$@" | sort -n | sed -n "${n}p"; }   # nth smallest

echo "cipher.sh: $mb MiB in $work ($fstype)"
head -c $((mb * 1048576)) /dev/urandom >"$F"
sync "$F"
cat "$F" >/dev/null   # into the page cache; every run below leaves its result there too

"$driver" --keystream

# Every timed replacement starts alike: the file last written by cp and in the page cache,
# nothing left to write out. (Which program wrote the file that a replacement frees changes
# how long the freeing takes.)
settle() { cp "$F" "$T" && sync "$T" && mv "$T" "$F" && sync; }
plain() { cp "$F" "$T" && sync "$T" && mv "$T" "$F"; }
aes() { openssl enc -aes-128-ctr -K $aes_key -iv $aes_iv -in "$F" -out "$T" && sync "$T" && mv "$T" "$F"; }
timed() { settle; t0=$(now); "$@"; since "$t0"; }

s_times="" p_times="" o_times="" rss=0
for round in 1 2 3; do
  settle
  set -- $("$driver" "$sealix" "$F" "$password")
  s=$1
  [ "$2" -gt "$rss" ] && rss=$2
  p=$(timed plain)
  o=$(timed aes)
  s_times="$s_times $s" p_times="$p_times $p" o_times="$o_times $o"
  echo "round $round: sealix $s s, plain replacement $p s, openssl $o s"
done

# The best of three: the disk is shared, and what slows a run down is rarely the run itself.
s=$(nth 1 $s_times) p=$(nth 1 $p_times) o=$(nth 1 $o_times)
awk -v s="$s" -v p="$p" -v o="$o" -v ms="$(nth 2 $s_times)" -v mp="$(nth 2 $p_times)" \
    -v mo="$(nth 2 $o_times)" -v rss="$rss" 'BEGIN {
  printf "medians: sealix %.3f s, plain replacement %.3f s, openssl %.3f s (ratios %.2f, %.2f)\n",
         ms, mp, mo, ms / mp, ms / mo
  printf "best of 3: sealix %.3f s, plain replacement %.3f s, openssl %.3f s\n", s, p, o
  printf "fcrypt / plain replacement: %.2f (goal <= 1.1)\n", s / p
  printf "fcrypt / openssl: %.2f (goal <= 0.7)\n", s / o
  printf "peak RSS of sealix: %.1f MiB (goal < 16 MiB)\n", rss / 1024
}'

#!/bin/sh
# The cipher's speed against the same replacement without a cipher (cp F T && sync T &&
# mv T F) and with openssl's AES-128-CTR (openssl enc ... && sync T && mv T F): `sealix
# --crypt` for keys of 1, 2, 3, 5, 8, 16 and 76 bytes on a 1 GiB file and of 3 and 8 bytes
# on a 4 GiB one, and the full-screen program from the Enter after the password to
# "* FINISHED! *". Each figure is the median of paired rounds, the runs of a round back to
# back in an order that turns each round; the ratios are medians of the rounds' own ratios.
# Usage: bench/cipher.sh [BUILD_DIR]. BENCH_DIR: the scratch place (on disk, default the
# build directory); BENCH_ROUNDS (default 5); BENCH_MB (1024) and BENCH_BIG_MB (4096, 0 to
# leave the large file out) the files' sizes.
set -eu
build=${1:-build}
sealix=$build/sealix
driver=$build/bench/bench_cipher
for prog in "$sealix" "$driver"; do
  [ -x "$prog" ] || { echo "cipher.sh: $prog is missing; build first" >&2; exit 1; }
done
command -v openssl >/dev/null || { echo "cipher.sh: openssl is missing (scripts/deps.sh bench)" >&2; exit 1; }

rounds=${BENCH_ROUNDS:-5}
mb=${BENCH_MB:-1024}
big_mb=${BENCH_BIG_MB:-4096}
base=${BENCH_DIR:-$build}
work=$(mktemp -d "$base/cipher-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM HUP
fstype=$(stat -f -c %T "$work")
case $fstype in
  tmpfs|ramfs) echo "cipher.sh: $work is on $fstype, not on a disk; set BENCH_DIR" >&2; exit 1 ;;
esac
# The file alone in its directory, so that the full-screen program lists nothing else.
dir=$work/d
mkdir "$dir"
F=$dir/F
T=$dir/T
aes_key=000102030405060708090a0b0c0d0e0f
aes_iv=f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff
results=$work/results

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
free_mb() { df -Pk "$work" | awk 'NR == 2 { print int($4 / 1024) }'; }

# The file, and the room for its copy and a margin, or a message saying why not.
make_file() {
  need=$(($1 * 2 + 1024))
  if [ "$(free_mb)" -lt "$need" ]; then
    echo "cipher.sh: skipping the $1 MiB file: $(free_mb) MiB free in $work, $need MiB needed"
    return 1
  fi
  rm -f "$F"
  head -c $(($1 * 1048576)) /dev/urandom >"$F"
  settle
  cat "$F" >/dev/null   # into the page cache; every run below leaves its result there too
}

# Every timed run starts alike: the file last written by cp and in the page cache, nothing
# left to write out. (Which program wrote the file that a replacement frees changes how long
# the freeing takes.)
settle() { cp "$F" "$T" && sync "$T" && mv "$T" "$F" && sync; }
plain() { cp "$F" "$T" && sync "$T" && mv "$T" "$F"; }
aes() { openssl enc -aes-128-ctr -K $aes_key -iv $aes_iv -in "$F" -out "$T" && sync "$T" && mv "$T" "$F"; }

# One timed run of sealix, "crypt" or "screen", under $pw: its seconds into $s, and its peak
# RSS into $rss when it is the highest yet.
run_sealix() {
  settle
  if [ "$1" = crypt ]; then
    set -- $("$driver" --crypt "$sealix" "$F" "$pw")
  else
    set -- $("$driver" --screen "$sealix" "$dir" "$pw")
  fi
  s=$1
  [ "$2" -gt "$rss" ] && rss=$2
  return 0
}
run_shell() { settle; t0=$(now); "$1"; since "$t0"; }

# A row: mode, file size in MiB, key length, and the references to run ("plain aes" or "plain").
row() {
  mode=$1 size=$2 n=$3 refs=$4
  pw=$("$driver" --key "$n")
  s_all="" p_all="" o_all="" rp_all="" ro_all="" rss=0
  r=1
  while [ $r -le "$rounds" ]; do
    s="" p="" o=""
    # The order turns each round: sealix first, in the middle, last.
    case $((r % 3)) in
      1) order="sealix $refs" ;;
      2) order="$refs sealix" ;;
      0) order="plain sealix ${refs#plain}" ;;
    esac
    for what in $order; do
      case $what in
        sealix) run_sealix "$mode" ;;
        plain) p=$(run_shell plain) ;;
        aes) o=$(run_shell aes) ;;
      esac
    done
    s_all="$s_all $s" p_all="$p_all $p" rp_all="$rp_all $(ratio "$s" "$p")"
    line="  round $r: sealix $s s, plain $p s"
    if [ -n "$o" ]; then
      o_all="$o_all $o" ro_all="$ro_all $(ratio "$s" "$o")"
      line="$line, openssl $o s"
    fi
    echo "$line"
    r=$((r + 1))
  done
  label=$(awk -v m="$size" 'BEGIN { if (m % 1024) printf "%d MiB", m; else printf "%d GiB", m / 1024 }')
  if [ "$mode" = crypt ]; then
    awk -v l="$label" -v n="$n" -v s="$(median $s_all)" -v p="$(median $p_all)" -v o="$(median $o_all)" \
        -v rp="$(median $rp_all)" -v ro="$(median $ro_all)" -v rss="$rss" 'BEGIN {
      printf "%-7s --crypt, %2d-byte key: sealix %6.3f s, plain %6.3f s, openssl %6.3f s | sealix/plain %.2f (goal <= 0.85) %s, sealix/openssl %.2f (goal <= 0.5) %s, peak RSS %.1f MiB (goal < 16) %s\n",
             l, n, s, p, o, rp, rp <= 0.85 ? "met" : "MISSED", ro, ro <= 0.5 ? "met" : "MISSED", rss / 1024, rss < 16384 ? "met" : "MISSED"
    }' | tee -a "$results"
  else
    awk -v l="$label" -v n="$n" -v s="$(median $s_all)" -v p="$(median $p_all)" -v rp="$(median $rp_all)" \
        -v rss="$rss" 'BEGIN {
      printf "%-7s full screen, %2d-byte key, Enter to FINISHED: sealix %6.3f s, plain %6.3f s | sealix/plain %.2f (goal <= 0.7) %s, peak RSS %.1f MiB\n",
             l, n, s, p, rp, rp <= 0.7 ? "met" : "MISSED", rss / 1024
    }' | tee -a "$results"
  fi
}

echo "cipher.sh: files in $work ($fstype), $rounds paired rounds per row; load:$(uptime | sed 's/.*load average//')"
"$driver" --keystream

: >"$results"
if make_file "$mb"; then
  for n in 1 2 3 5 8 16 76; do
    echo "$mb MiB, --crypt, $n-byte key:"
    row crypt "$mb" "$n" "plain aes"
  done
  echo "$mb MiB, full screen, 8-byte key:"
  row screen "$mb" 8 plain
fi
rm -f "$F"
if [ "$big_mb" -gt 0 ] && make_file "$big_mb"; then
  for n in 3 8; do
    echo "$big_mb MiB, --crypt, $n-byte key:"
    row crypt "$big_mb" "$n" "plain aes"
  done
fi
rm -f "$F"

echo "cipher.sh summary (medians of $rounds paired rounds; load at the end:$(uptime | sed 's/.*load average//')):"
cat "$results"

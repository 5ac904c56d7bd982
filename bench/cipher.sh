#!/bin/sh
# The cipher's speed against the same replacement without a cipher (cp F T && sync T &&
# mv T F), with openssl's AES-128-CTR (openssl enc ... && sync T && mv T F), and against the
# floor: a direct write of the same size, past the page cache and flushed (fio with direct=1
# when it is installed, else the benchmark's own O_DIRECT loop). `sealix --crypt` for keys
# of 1, 2, 3, 5, 8, 16 and 76 bytes on a 1 GiB file and of 3 and 8 bytes on 4 and 8 GiB ones
# (when the disk has the room), and the full-screen program from the Enter after the password
# to "* FINISHED! *". Each figure is the median of interleaved rounds, the runs of a round
# back to back in an order that turns each round; the ratios are medians of the rounds' own
# ratios, and every row ends with the load average at its end.
# Usage: bench/cipher.sh [BUILD_DIR]. BENCH_DIR: the scratch place (on disk, default the
# build directory); BENCH_ROUNDS (default 7); BENCH_MB (1024) the first file's size and
# BENCH_KEYS ("1 2 3 5 8 16 76") its keys; BENCH_BIG_MB ("4096 8192", 0 to leave them out)
# the large files' sizes and BENCH_BIG_KEYS ("3 8") theirs; BENCH_SCREEN=0 leaves out the
# full-screen row.
set -eu
build=${1:-build}
sealix=$build/sealix
driver=$build/bench/bench_cipher
for prog in "$sealix" "$driver"; do
  [ -x "$prog" ] || { echo "cipher.sh: $prog is missing; build first" >&2; exit 1; }
done
command -v openssl >/dev/null || { echo "cipher.sh: openssl is missing (scripts/deps.sh bench)" >&2; exit 1; }

rounds=${BENCH_ROUNDS:-7}
mb=${BENCH_MB:-1024}
keys=${BENCH_KEYS:-1 2 3 5 8 16 76}
big_mbs=${BENCH_BIG_MB:-4096 8192}
big_keys=${BENCH_BIG_KEYS:-3 8}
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
if command -v fio >/dev/null; then floor_by="fio (direct=1, 1 MiB blocks, depth 8, its own time)"; else floor_by="an O_DIRECT loop of the benchmark's own"; fi

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
free_mb() { df -Pk "$work" | awk 'NR == 2 { print int($4 / 1024) }'; }
load() { sed 's/ [0-9]*\/.*//' /proc/loadavg; }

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
# The disk's own speed for a file of the size, written past the page cache and flushed: its
# seconds. fio's are its own count from the first write to the end of the flush, without the
# 0.3 to 0.4 s it takes to start and end here.
floor() {
  settle
  if command -v fio >/dev/null; then
    fio --name=floor --filename="$T" --rw=write --bs=1M --direct=1 --size="${size}M" --ioengine=libaio \
        --iodepth=8 --end_fsync=1 --output-format=json |
      awk -F: '/"job_runtime"/ { gsub(/[ ,]/, "", $2); printf "%.3f", $2 / 1000; exit }'
  else
    "$driver" --direct "$T" "$size"
  fi
  rm -f "$T"
}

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

# The words of round $1 for the runs given, turned by one place each round.
turned() {
  r=$1
  shift
  k=$(((r - 1) % $#))
  while [ "$k" -gt 0 ]; do
    first=$1
    shift
    set -- "$@" "$first"
    k=$((k - 1))
  done
  echo "$@"
}

# A row: mode, file size in MiB, key length, and the references to run ("plain aes floor"
# or "plain").
row() {
  mode=$1 size=$2 n=$3 refs=$4
  pw=$("$driver" --key "$n")
  s_all="" p_all="" o_all="" f_all="" rp_all="" ro_all="" rf_all="" rss=0
  r=1
  while [ $r -le "$rounds" ]; do
    s="" p="" o="" f=""
    for what in $(turned "$r" sealix $refs); do
      case $what in
        sealix) run_sealix "$mode" ;;
        plain) p=$(run_shell plain) ;;
        aes) o=$(run_shell aes) ;;
        floor) f=$(floor) ;;
      esac
    done
    s_all="$s_all $s" p_all="$p_all $p" rp_all="$rp_all $(ratio "$s" "$p")"
    line="  round $r: sealix $s s, plain $p s"
    if [ -n "$o" ]; then
      o_all="$o_all $o" ro_all="$ro_all $(ratio "$s" "$o")"
      line="$line, openssl $o s"
    fi
    if [ -n "$f" ]; then
      f_all="$f_all $f" rf_all="$rf_all $(ratio "$s" "$f")"
      line="$line, floor $f s"
    fi
    echo "$line"
    r=$((r + 1))
  done
  label=$(awk -v m="$size" 'BEGIN { if (m % 1024) printf "%d MiB", m; else printf "%d GiB", m / 1024 }')
  if [ "$mode" = crypt ]; then
    # 1 GiB: against the plain replacement and openssl; larger: against the plain one and the floor.
    awk -v l="$label" -v n="$n" -v big="$((size > 1024))" -v s="$(median $s_all)" -v p="$(median $p_all)" \
        -v o="$(median $o_all)" -v f="$(median $f_all)" -v rp="$(median $rp_all)" -v ro="$(median $ro_all)" \
        -v rf="$(median $rf_all)" -v rss="$rss" -v load="$(load)" 'BEGIN {
      gp = big ? 0.7 : 0.85
      printf "%-7s --crypt, %2d-byte key: sealix %6.3f s, plain %6.3f s, openssl %6.3f s, floor %6.3f s | sealix/plain %.2f (goal <= %.2f) %s, ",
             l, n, s, p, o, f, rp, gp, rp <= gp ? "met" : "MISSED"
      if (big) printf "sealix/floor %.2f (goal <= 1.2) %s, sealix/openssl %.2f, ", rf, rf <= 1.2 ? "met" : "MISSED", ro
      else printf "sealix/openssl %.2f (goal <= 0.5) %s, sealix/floor %.2f, ", ro, ro <= 0.5 ? "met" : "MISSED", rf
      printf "peak RSS %.1f MiB (goal < 16) %s; load %s\n", rss / 1024, rss < 16384 ? "met" : "MISSED", load
    }' | tee -a "$results"
  else
    awk -v l="$label" -v n="$n" -v s="$(median $s_all)" -v p="$(median $p_all)" -v rp="$(median $rp_all)" \
        -v rss="$rss" -v load="$(load)" 'BEGIN {
      printf "%-7s full screen, %2d-byte key, Enter to FINISHED: sealix %6.3f s, plain %6.3f s | sealix/plain %.2f (goal <= 0.7) %s, peak RSS %.1f MiB; load %s\n",
             l, n, s, p, rp, rp <= 0.7 ? "met" : "MISSED", rss / 1024, load
    }' | tee -a "$results"
  fi
}

echo "cipher.sh: files in $work ($fstype), $rounds interleaved rounds per row, the floor by $floor_by; load $(load)"
"$driver" --keystream

: >"$results"
if make_file "$mb"; then
  for n in $keys; do
    echo "$mb MiB, --crypt, $n-byte key:"
    row crypt "$mb" "$n" "plain aes floor"
  done
  if [ "${BENCH_SCREEN:-1}" != 0 ]; then
    echo "$mb MiB, full screen, 8-byte key:"
    row screen "$mb" 8 plain
  fi
fi
rm -f "$F"
for big_mb in $big_mbs; do
  [ "$big_mb" -gt 0 ] && make_file "$big_mb" || continue
  for n in $big_keys; do
    echo "$big_mb MiB, --crypt, $n-byte key:"
    row crypt "$big_mb" "$n" "plain aes floor"
  done
  rm -f "$F"
done

echo "cipher.sh summary (medians of $rounds interleaved rounds; load at the end $(load)):"
cat "$results"

#!/bin/sh
# The cipher's speed as a user waits for it, against what the user would do instead, cold (the
# page cache dropped before each run) and warm (the file read into it first):
# - one file in place, `sealix --crypt`, against the plain replacement (cp F T && sync T &&
#   mv T F), openssl's AES-128-CTR in the same replacement (at the first size), and the floor:
#   the same size written past the page cache with 4 MiB blocks and flushed, by fio at depth 32
#   (its own runtime, without its start) and by dd oflag=direct (its own count); cold, also the
#   floor of a copy, fio reading the file and writing the copy at once (the same blocks and depth,
#   the slower job's runtime): where reads and writes share the disk, the copy cannot beat it;
# - cold, at the first large size, the ways of reading the source compared (bench_reads: each
#   in a copy written as the cipher writes a large one), against the copy's floor;
# - many small files, `sealix -r`, against a careful program's durable loop over the same tree
#   (read each file, write and fsync a copy, rename it over, fsync the directory), on the disk
#   and on tmpfs;
# - the full-screen program, from the Enter after the password to "* FINISHED! *" (warm).
# Each command is followed by a `sync`, counted in the "durable" column: the ratios and goals
# are taken there. Each figure is the median of interleaved rounds, the commands of a round back
# to back in an order that turns each round; ratios are medians of the rounds' own ratios; every
# row ends with the load average at its end.
# Every row of sealix gives its peak resident size too.
# Usage: bench/cipher.sh [BUILD_DIR]. BENCH_DIR: the scratch place (on disk, default the build
# directory); BENCH_ROUNDS (7); BENCH_MB (1024) the first file's size (0 leaves it out: with
# BENCH_BIG_MB=0, only the small files' rows); BENCH_BIG_MB ("4096 8192"; a size the disk has no
# room for is left out with a message, 0 leaves them all out); BENCH_KEY (8) the key's length;
# BENCH_TEMPS ("cold warm"); BENCH_SMALL (2000, 0 leaves it out) the small files and
# BENCH_SMALL_KB (4) their size; BENCH_SCREEN=0 leaves out the full-screen row; BENCH_READS=0
# the ways of reading. Cold rows need root (drop_caches). The defaults take about 20 minutes on
# a disk of 3 GB/s (16 without the small files) and need 17 GiB free.
set -eu
build=${1:-build}
sealix=$build/sealix
driver=$build/bench/bench_cipher
reads=$build/bench/bench_reads
for prog in "$sealix" "$driver" "$reads"; do
  [ -x "$prog" ] || { echo "cipher.sh: $prog is missing; build first" >&2; exit 1; }
done
command -v openssl >/dev/null || { echo "cipher.sh: openssl is missing (scripts/deps.sh bench)" >&2; exit 1; }

rounds=${BENCH_ROUNDS:-7}
mb=${BENCH_MB:-1024}
big_mbs=${BENCH_BIG_MB:-4096 8192}
keylen=${BENCH_KEY:-8}
temps=${BENCH_TEMPS:-cold warm}
small=${BENCH_SMALL:-2000}
small_kb=${BENCH_SMALL_KB:-4}
base=${BENCH_DIR:-$build}
work=$(mktemp -d "$base/cipher-bench.XXXXXX")
shm=""
trap 'rm -rf "$work" ${shm:+"$shm"}' EXIT
trap 'exit 130' INT TERM HUP
fstype=$(stat -f -c %T "$work")
case $fstype in
  tmpfs|ramfs) echo "cipher.sh: $work is on $fstype, not on a disk; set BENCH_DIR" >&2; exit 1 ;;
esac
if [ "$(id -u)" != 0 ] || ! [ -w /proc/sys/vm/drop_caches ]; then
  echo "cipher.sh: not root: the page cache cannot be dropped, so warm rows only"
  temps=warm
fi
# The file alone in its directory, so that the full-screen program lists nothing else.
dir=$work/d
mkdir "$dir"
F=$dir/F
T=$dir/T
aes_key=000102030405060708090a0b0c0d0e0f
aes_iv=f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff
results=$work/results
pw=$("$driver" --key "$keylen")

now() { date +%s.%N; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }'; }
free_mb() { df -Pk "$1" | awk 'NR == 2 { print int($4 / 1024) }'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

# The start every run of a row shares: nothing left to write out, and the page cache dropped
# (cold) or holding the file (warm).
prepare() {
  sync
  if [ "$temp" = cold ]; then echo 3 >/proc/sys/vm/drop_caches
  elif [ -n "${warm_file:-}" ]; then cat "$warm_file" >/dev/null
  fi
}

# A shell command's seconds, and those until the sync after it: "took durable".
timed() {
  t0=$(now)
  "$@"
  t1=$(now)
  sync
  awk -v a="$t0" -v b="$t1" -v c="$(now)" 'BEGIN { printf "%.3f %.3f\n", b - a, c - a }'
}
plain() { cp "$F" "$T" && sync "$T" && mv "$T" "$F"; }
aes() { openssl enc -aes-128-ctr -K $aes_key -iv $aes_iv -in "$F" -out "$T" && sync "$T" && mv "$T" "$F"; }

# The floors: the disk's own time for the size, past the page cache, as each tool counts it.
fio_floor() {
  fio --name=floor --filename="$T" --rw=write --bs=4M --direct=1 --size="${size}M" --ioengine=libaio \
      --iodepth=32 --end_fsync=1 --output-format=json |
    awk -F: '/"job_runtime"/ { gsub(/[ ,]/, "", $2); printf "%.3f", $2 / 1000; exit }'
  rm -f "$T"
}
copy_floor() {
  fio --bs=4M --direct=1 --ioengine=libaio --iodepth=32 --output-format=json \
      --name=read --filename="$F" --rw=read --name=write --filename="$T" --rw=write --size="${size}M" --end_fsync=1 |
    awk -F: '/"job_runtime"/ { gsub(/[ ,]/, "", $2); if ($2 > m) m = $2 } END { printf "%.3f", m / 1000 }'
  rm -f "$T"
}
dd_floor() {
  dd if=/dev/zero of="$T" bs=4M count=$((size / 4)) oflag=direct conv=fsync 2>&1 |
    awk '/copied/ { for (i = 1; i <= NF; i++) if ($i == "s," || $i == "s") { printf "%.3f", $(i - 1); exit } }'
  rm -f "$T"
}

# "took durable KiB" in, "took durable" out; the largest KiB of the row kept in $work/rss.
peak() {
  read -r took durable kib
  [ "$kib" -gt "$(cat "$work/rss")" ] && echo "$kib" >"$work/rss"
  echo "$took $durable"
}
rss() { awk -v k="$(cat "$work/rss")" 'BEGIN { printf "peak RSS %.1f MiB (goal <= 16) %s", k / 1024, k <= 16384 ? "met" : "MISSED" }'; }

# One command of a row by its name: "took durable" (a floor's one figure stands for both).
run_one() {
  prepare
  case $1 in
    sealix) "$driver" --crypt "$sealix" "$F" "$pw" | peak ;;
    plain) timed plain ;;
    aes) timed aes ;;
    fio) f=$(fio_floor); echo "$f $f" ;;
    dd) f=$(dd_floor); echo "$f $f" ;;
    copy) f=$(copy_floor); echo "$f $f" ;;
    r_*) f=$("$reads" "${1#r_}" "$F" "$T" | cut -d' ' -f1); rm -f "$T"; echo "$f $f" ;;
    tree) "$driver" --tree "$sealix" "$tree_dir" "$pw" | peak ;;
    loop) "$driver" --loop "$tree_dir" | cut -d' ' -f1,2 ;;
    screen) "$driver" --screen "$sealix" "$dir" "$pw" | peak ;;
  esac
}

# The names of round $1, turned by one place each round.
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

# A row of the commands in $names, the first the one measured: a line per round; leaves each
# command's medians in med_took_NAME and med_dur_NAME, and the medians of the rounds' durable
# ratios of the first to each command in rat_NAME.
row() {
  first=${names%% *}
  echo 0 >"$work/rss"
  for what in $names; do eval "all_t_$what='' all_d_$what='' all_r_$what=''"; done
  r=1
  while [ $r -le "$rounds" ]; do
    for what in $(turned "$r" $names); do
      got=$(run_one "$what")
      eval "t_$what=\${got% *} d_$what=\${got#* }"
    done
    line="  round $r:"
    for what in $names; do
      eval "t=\$t_$what d=\$d_$what df=\$d_$first"
      eval "all_t_$what=\"\$all_t_$what $t\" all_d_$what=\"\$all_d_$what $d\" all_r_$what=\"\$all_r_$what $(ratio "$df" "$d")\""
      line="$line $what $t/$d s"
    done
    echo "$line"
    r=$((r + 1))
  done
  for what in $names; do
    eval "med_took_$what=\$(median \$all_t_$what) med_dur_$what=\$(median \$all_d_$what) rat_$what=\$(median \$all_r_$what)"
  done
}

# The figures of a row's commands, "name took/durable s" each.
figures() {
  out=""
  for what in $names; do eval "out=\"\$out, $what \$med_took_$what/\$med_dur_$what s\""; done
  echo "${out#, }"
}
verdict() { awk -v r="$1" -v g="$2" 'BEGIN { printf "%.2f (goal <= %s) %s", r, g, r <= g ? "met" : "MISSED" }'; }

# The file of $1 MiB and the room for its copy and a margin, or a message saying why not.
make_file() {
  need=$(($1 * 2 + 1024))
  if [ "$(free_mb "$work")" -lt "$need" ]; then
    echo "cipher.sh: skipping the $1 MiB file: $(free_mb "$work") MiB free in $work, $need MiB needed"
    return 1
  fi
  rm -f "$F"
  openssl enc -aes-128-ctr -K $aes_key -iv $aes_iv -in /dev/zero 2>/dev/null | head -c $(($1 * 1048576)) >"$F"
}

one_file_rows() {
  size=$1
  label=$(awk -v m="$size" 'BEGIN { if (m % 1024) printf "%d MiB", m; else printf "%d GiB", m / 1024 }')
  warm_file=$F
  for temp in $temps; do
    names="sealix plain fio dd"
    [ "$size" = "$mb" ] && names="sealix plain aes fio dd"
    [ "$temp" = cold ] && names="$names copy"
    echo "$label in place, $temp (took/durable seconds):"
    row
    [ "$temp" = cold ] && cold_sealix=$med_dur_sealix
    big=$((size > 1024))
    {
      printf '%-7s %s --crypt: %s | durable sealix/plain %s' "$label" "$temp" "$(figures)" "$(verdict "$rat_plain" 0.8)"
      if [ "$big" = 1 ]; then printf ', sealix/floor(fio) %s' "$(verdict "$rat_fio" 1.3)"
      else printf ', sealix/floor(fio) %.2f' "$rat_fio"
      fi
      printf ', sealix/floor(dd) %.2f' "$rat_dd"
      if [ "$temp" = cold ] && [ "$big" = 1 ]; then printf ', sealix/floor(fio copy) %s' "$(verdict "$rat_copy" 1.3)"
      elif [ "$temp" = cold ]; then printf ', sealix/floor(fio copy) %.2f' "$rat_copy"
      fi
      [ "$size" = "$mb" ] && printf ', sealix/openssl %.2f' "$rat_aes"
      printf '; %s; load %s\n' "$(rss)" "$(load)"
    } | tee -a "$results"
  done
  if [ "$size" = "$mb" ] && [ "${BENCH_SCREEN:-1}" != 0 ]; then
    temp=warm names="screen plain"
    echo "$label full screen, warm:"
    row
    printf '%-7s full screen, Enter to FINISHED, warm: %s | sealix/plain %s; %s; load %s\n' "$label" "$(figures)" \
      "$(verdict "$rat_plain" 0.8)" "$(rss)" "$(load)" | tee -a "$results"
  fi
  warm_file=""
  if [ "$size" = "$first_big" ] && [ "${BENCH_READS:-1}" != 0 ] && [ "${temps#*cold}" != "$temps" ]; then
    read_rows
  fi
  rm -f "$F"
}

# The ways of reading a cold source, each in the same copy past the cache: a table of their
# medians against the copy's floor and against the program's way (direct where the cache does
# not hold the pages; the ratios here are of the medians).
read_rows() {
  temp=cold names="r_direct r_willneed r_buffered r_large r_dropbehind copy"
  echo "$label cold source read by each way, copied past the cache (seconds to the copy's flush):"
  row
  {
    printf '%-7s cold source, ways of reading (medians of %s rounds; load %s):\n' "$label" "$rounds" "$(load)"
    printf '  %-38s %7s %12s %10s\n' way seconds "/copy floor" "/direct"
    for what in $names; do
      case $what in
        r_direct) way="O_DIRECT 1 MiB, one read at a time" ;;
        r_willneed) way="buffered, SEQUENTIAL + 32 MiB WILLNEED" ;;
        r_buffered) way="buffered 1 MiB, SEQUENTIAL" ;;
        r_large) way="buffered 4 MiB, SEQUENTIAL" ;;
        r_dropbehind) way="WILLNEED, DONTNEED behind the read" ;;
        copy) way="floor: fio copy, depth 32, 4 MiB" ;;
      esac
      eval "d=\$med_dur_$what"
      printf '  %-38s %7.3f %12s %10s\n' "$way" "$d" "$(ratio "$d" "$med_dur_copy")" "$(ratio "$d" "$med_dur_r_direct")"
    done
    # The program itself reads ahead past the cache from its writing threads (its cold row).
    printf '  %-38s %7.3f %12s %10s\n' "sealix --crypt, its cold row above" "$cold_sealix" \
      "$(ratio "$cold_sealix" "$med_dur_copy")" "$(ratio "$cold_sealix" "$med_dur_r_direct")"
  } | tee -a "$results"
}

# $small files of $small_kb KiB in ten directories under $1.
make_tree() {
  rm -rf "$1"
  d=0
  while [ $d -lt 10 ]; do
    mkdir -p "$1/$d"
    i=0
    while [ $i -lt $((small / 10)) ]; do
      head -c $((small_kb * 1024)) /dev/urandom >"$1/$d/f$i"
      i=$((i + 1))
    done
    d=$((d + 1))
  done
}

small_rows() {
  where=$1 fs=$2 temps_here=$3
  tree_dir=$where/tree
  make_tree "$tree_dir"
  names="tree loop"
  for temp in $temps_here; do
    echo "$small files of $small_kb KiB, sealix -r, $fs, $temp (took/durable seconds):"
    row
    awk -v n="$small" -v kb="$small_kb" -v fs="$fs" -v temp="$temp" -v t="$med_dur_tree" -v l="$med_dur_loop" \
        -v v="$(verdict "$rat_loop" "$4")" -v rss="$(rss)" -v load="$(load)" 'BEGIN {
      printf "%d x %d KiB -r, %s, %s: sealix %.3f s (%.3f ms a file), durable loop %.3f s (%.3f ms a file) | sealix/loop %s; %s; load %s\n",
             n, kb, fs, temp, t, t * 1000 / n, l, l * 1000 / n, v, rss, load
    }' | tee -a "$results"
  done
  rm -rf "$tree_dir"
}

echo "cipher.sh: files in $work ($fstype), $rounds interleaved rounds per row, temperatures: $temps, $keylen-byte key; load $(load)"
"$driver" --keystream
: >"$results"
if [ "$small" -gt 0 ]; then
  small_rows "$work" "$fstype" "$temps" 0.2
  if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ]; then
    shm=$(mktemp -d /dev/shm/cipher-bench.XXXXXX)
    small_rows "$shm" tmpfs warm 0.5
    rm -rf "$shm"
    shm=""
  else
    echo "cipher.sh: no tmpfs at /dev/shm: the tmpfs row is left out"
  fi
fi
first_big=${big_mbs%% *}
for size in $mb $big_mbs; do
  [ "$size" -gt 0 ] && make_file "$size" || continue
  one_file_rows "$size"
done
echo "cipher.sh summary (medians of $rounds interleaved rounds; load at the end $(load)):"
cat "$results"

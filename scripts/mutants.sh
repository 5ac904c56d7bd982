#!/bin/sh
# Planted faults: every row of tests/mutants/*.tsv is one fault planted in a scratch copy of the
# tree, built there and run against the tests the row names; the table tells which tests
# failed. Fails when a fault fails no test, or when a row's text is not found exactly once
# in its file (a stale row must not pass unseen), or when the fault does not build.
# Usage: scripts/mutants.sh [SCRATCH]   (ONLY=REGEX: only the rows whose line matches it;
# TABLES="guards recover": only those tables; BASELINE=no: the named tests not run first on the
# tree as it is). Several runs at once, each with its own SCRATCH and TABLES, share the work.
# A row: file<TAB>original text, one line, found once in the file<TAB>replacement<TAB>tests,
# each program:gtest-filter (unit_tests, e2e_tests, filesystem_tests), several apart by spaces.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=${1:-$root/build-mutants}
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
src=$scratch/src
build=$scratch/build
jobs=${JOBS:-4}
timeout_s=${MUTANT_TIMEOUT:-900}
only=${ONLY:-}
tsvs=
for t in ${TABLES:-$(cd "$root/tests/mutants" && ls *.tsv | sed 's/\.tsv$//')}; do
  [ -f "$root/tests/mutants/$t.tsv" ] || { echo "mutants: no table tests/mutants/$t.tsv" >&2; exit 1; }
  tsvs="$tsvs $root/tests/mutants/$t.tsv"
done

# The tree copied with its files' times, so that the scratch build stays valid from one run
# to the next and builds only what changed; no build directory, no git metadata.
rm -rf "$src"
mkdir -p "$src"
(cd "$root" && tar --exclude='./build*' --exclude='./.git' -cf - .) | (cd "$src" && tar -xf -) || exit 1
# A run cut short left its fault's object behind, newer than the file's own time: the file
# is made newer still, so that it builds again.
if [ -s "$scratch/planted" ]; then
  touch "$src/$(cat "$scratch/planted")"
  rm -f "$scratch/planted"
fi

launcher=
command -v ccache >/dev/null 2>&1 && launcher=-DCMAKE_CXX_COMPILER_LAUNCHER=ccache
echo "building the copy in $build"
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSEALIX_TESTS=ON -DSEALIX_BENCH=OFF \
  $launcher >"$scratch/configure.log" 2>&1 || { cat "$scratch/configure.log"; exit 1; }
cmake --build "$build" -j "$jobs" >"$scratch/build.log" 2>&1 || { tail -n 40 "$scratch/build.log"; exit 1; }

# Runs one row's tests; prints the names of those that failed (or how the program ended
# when it named none), nothing when all passed.
run_tests() {
  for spec in $1; do
    prog=${spec%%:*}
    filter=${spec#*:}
    case $prog in
      unit_tests|e2e_tests|filesystem_tests) ;;
      *) echo "bad-program:$prog"; continue ;;
    esac
    log=$scratch/run.log
    (cd "$build/tests" && timeout -k 10 "$timeout_s" "./$prog" --gtest_filter="$filter" </dev/null >"$log" 2>&1)
    status=$?
    # At most three names, and how many more.
    names=$(sed -n 's/^\[  FAILED  \] \([A-Za-z_][A-Za-z0-9_/]*\.[A-Za-z0-9_/]*\).*/\1/p' "$log" | sort -u |
      awk '{ if (NR <= 3) printf "%s ", $0 } END { if (NR > 3) printf "and %d more ", NR - 3 }')
    if grep -q '^\[==========\] 0 tests from' "$log"; then
      echo "no-test-matches:$spec"
    elif [ -n "$names" ]; then
      printf '%s' "$names"
    elif [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
      echo "$prog:timed-out"
    elif [ "$status" -ne 0 ]; then
      echo "$prog:exit-$status"
    fi
  done
}

# The file with its one occurrence of ORIG replaced by NEW; status 2 when ORIG is not there
# exactly once. Literal text: no pattern, no escapes.
plant() {
  ORIG=$2 NEW=$3 awk '
    BEGIN { orig = ENVIRON["ORIG"]; repl = ENVIRON["NEW"]; n = 0 }
    {
      line = $0; out = ""
      while ((i = index(line, orig)) > 0) {
        ++n; out = out substr(line, 1, i - 1) repl; line = substr(line, i + length(orig))
      }
      lines[NR] = out line
    }
    END {
      if (n != 1) { print n > "/dev/stderr"; exit 2 }
      for (k = 1; k <= NR; ++k) print lines[k]
    }' "$1"
}

# Every test the rows name, first on the tree as it is: one that fails there would count as
# catching every fault (BASELINE=no skips it).
if [ "${BASELINE:-yes}" != no ]; then
  specs=$(cat $tsvs 2>/dev/null | grep -v '^#' | cut -f4 | tr ' ' '\n' | grep . | sort -u)
  echo "the named tests on the tree as it is"
  failing=$(run_tests "$specs")
  if [ -n "$failing" ]; then
    echo "failing without any fault planted: $failing"
    exit 1
  fi
fi

table=$scratch/table.txt
: >"$table"
bad=0
rows=0
for tsv in $tsvs; do
  nr=0
  while IFS= read -r line || [ -n "$line" ]; do
    nr=$((nr + 1))
    case $line in ''|'#'*) continue ;; esac
    [ -n "$only" ] && ! printf '%s\n' "$line" | grep -Eq -- "$only" && continue
    where="$(basename "$tsv"):$nr"
    file=$(printf '%s\n' "$line" | cut -f1)
    orig=$(printf '%s\n' "$line" | cut -f2)
    repl=$(printf '%s\n' "$line" | cut -f3)
    tests=$(printf '%s\n' "$line" | cut -f4)
    fields=$(printf '%s\n' "$line" | awk -F'\t' '{ print NF }')
    rows=$((rows + 1))
    fault="$file: $(printf '%s' "$repl" | cut -c1-60)"
    [ -n "$repl" ] || fault="$file: removed $(printf '%s' "$orig" | cut -c1-52)"
    if [ "$fields" -ne 4 ] || [ -z "$orig" ] || [ -z "$tests" ]; then
      printf '%s\t%s\t%s\n' "$where" "$fault" "BAD ROW: four TAB-separated fields wanted, $fields found" >>"$table"
      bad=$((bad + 1))
      continue
    fi
    target=$src/$file
    if [ ! -f "$target" ]; then
      printf '%s\t%s\t%s\n' "$where" "$fault" "STALE: no such file" >>"$table"
      bad=$((bad + 1))
      continue
    fi
    cp "$target" "$scratch/original"
    printf '%s\n' "$file" >"$scratch/planted"
    if ! found=$(plant "$scratch/original" "$orig" "$repl" 2>&1 >"$target"); then
      cp "$scratch/original" "$target"
      rm -f "$scratch/planted"
      printf '%s\t%s\t%s\n' "$where" "$fault" "STALE: the text is found $found times, not once" >>"$table"
      bad=$((bad + 1))
      continue
    fi
    echo "[$rows] $where $fault"
    if ! cmake --build "$build" -j "$jobs" >"$scratch/build.log" 2>&1; then
      result="DOES NOT BUILD (see a build of the fault by hand)"
      bad=$((bad + 1))
    else
      result=$(run_tests "$tests")
      case $result in
        '') result="NOT CAUGHT"; bad=$((bad + 1)) ;;
        *no-test-matches:*|*bad-program:*) result="BAD FILTER: $result"; bad=$((bad + 1)) ;;
      esac
    fi
    # Back as it was, with a new time, so that the next build compiles it again (from ccache).
    cp "$scratch/original" "$target"
    rm -f "$scratch/planted"
    printf '%s\t%s\t%s\n' "$where" "$fault" "$result" >>"$table"
    echo "    -> $result"
  done <"$tsv"
done
cmake --build "$build" -j "$jobs" >"$scratch/build.log" 2>&1

echo
printf '%-14s %-68s %s\n' ROW FAULT "TESTS THAT FAILED"
while IFS="$(printf '\t')" read -r where fault result; do
  printf '%-14s %-68s %s\n' "$where" "$fault" "$result"
done <"$table"
echo
if [ "$rows" -eq 0 ]; then
  echo "no rows in tests/mutants/*.tsv"
  exit 1
fi
if [ "$bad" -ne 0 ]; then
  echo "$bad of $rows faults not caught, stale or broken"
  exit 1
fi
echo "all $rows faults caught"

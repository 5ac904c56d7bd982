#!/bin/sh
# Runs every fuzz target for the given seconds, all at once, each on a scratch copy of its corpus.
# Usage: fuzz/run.sh BUILD-DIR SECONDS. A failing input is kept in BUILD-DIR/fuzz/failures/.
set -u
build=$(cd "$1" && pwd) seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
# In memory where there is room for it: the cipher's target writes and flushes many files.
work=$(mktemp -d -p /dev/shm sealix-fuzz.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
status=0
pids=""
for src in "$here"/*.cpp; do
  name=$(basename "$src" .cpp)
  mkdir -p "$work/$name" "$work/$name.run"
  [ -d "$here/corpus/$name" ] && cp "$here/corpus/$name"/* "$work/$name"/ 2>/dev/null
  ( cd "$work/$name.run" && "$build/fuzz/$name" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=0 -artifact_prefix="$work/$name.run/" \
      "$work/$name" >"$work/$name.log" 2>&1 ) &
  pids="$pids $!:$name"
done
for entry in $pids; do
  pid=${entry%%:*} name=${entry#*:}
  if wait "$pid"; then
    echo "fuzz $name: $(grep -o 'Done [0-9]* runs' "$work/$name.log" | tail -n 1 || echo ok)"
  else
    echo "fuzz $name: FAILED"; tail -n 40 "$work/$name.log"; status=1
    for found in "$work/$name.run"/crash-* "$work/$name.run"/leak-* "$work/$name.run"/timeout-* \
                 "$work/$name.run"/oom-*; do
      [ -f "$found" ] || continue
      mkdir -p "$build/fuzz/failures"
      cp "$found" "$build/fuzz/failures/$name-$(basename "$found")"
      echo "  input kept: $build/fuzz/failures/$name-$(basename "$found")"
      echo "  replay: $build/fuzz/$name $build/fuzz/failures/$name-$(basename "$found")"
    done
  fi
done
exit $status

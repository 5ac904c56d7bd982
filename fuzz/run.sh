#!/bin/sh
# Runs every fuzz target for the given seconds, all at once, each on a scratch copy of its corpus.
set -u
build=$(cd "$1" && pwd) seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
pids=""
for src in "$here"/*.cpp; do
  name=$(basename "$src" .cpp)
  mkdir -p "$work/$name"
  [ -d "$here/corpus/$name" ] && cp "$here/corpus/$name"/* "$work/$name"/ 2>/dev/null
  ( cd "$work" && "$build/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=0 "$work/$name" >"$work/$name.log" 2>&1 ) &
  pids="$pids $!:$name"
done
for entry in $pids; do
  pid=${entry%%:*} name=${entry#*:}
  if wait "$pid"; then
    echo "fuzz $name: $(grep -o 'Done [0-9]* runs' "$work/$name.log" | tail -n 1 || echo ok)"
  else
    echo "fuzz $name: FAILED"; tail -n 40 "$work/$name.log"; status=1
  fi
done
exit $status

#!/bin/sh
# Idle CPU, with mouse reporting on, of kitdemo and of sealix waiting in its file list.
# Usage: sh bench/idle.sh BUILD_DIR
set -eu
build=${1:-build}
build=$(cd "$build" && pwd)
bench="$build/bench/bench_idle"
[ -x "$bench" ] || { echo "no $bench: build first" >&2; exit 1; }
if [ -x "$build/tests/kitdemo" ]; then
  "$bench" "$build/tests/kitdemo" 5
fi
if [ -x "$build/sealix" ]; then
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' EXIT
  for f in a.txt b.txt c.dat; do echo plain > "$dir/$f"; done
  mkdir "$dir/sub"
  (cd "$dir" && "$bench" "$build/sealix" 5)
fi

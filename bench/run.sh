#!/bin/sh
# Runs every benchmark script in bench/ against the build directory given (default: build).
set -eu
build=${1:-build}
here=$(dirname "$0")
for script in "$here"/*.sh; do
  [ "$(basename "$script")" = run.sh ] && continue
  echo "== $(basename "$script")"
  sh "$script" "$build"
done

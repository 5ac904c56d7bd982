#!/bin/sh
# The file-system matrix's summary: one line per file system with its outcome over every
# test of the matrix and what they noted, from the results those tests leave in DIR.
# Usage: filesystems_summary.sh --reset DIR   (before the matrix: forget the last run)
#        filesystems_summary.sh DIR [OUT]     (after it: print the summary, and keep it in OUT)
set -eu
if [ "$1" = --reset ]; then
  rm -rf "$2" && mkdir -p "$2"
  exit 0
fi
dir=$1
out=${2:-/dev/null}
[ -d "$dir" ] || { echo "no results in $dir: the file-system matrix did not run" >&2; exit 1; }
{
  echo "file-system matrix:"
  # Results are named INDEX-FS.TEST, the index being the file system's row in the table.
  # shellcheck disable=SC2012
  for fs in $(ls "$dir" | sed 's/\.[^.]*$//' | sort -n -u); do
    name=${fs#*-}
    failed=$(grep -l '^failed' "$dir/$fs".* 2>/dev/null | sed 's/.*\.//' | tr '\n' ' ' | sed 's/ $//')
    ran=$(grep -L '^skipped' "$dir/$fs".* 2>/dev/null | wc -l)
    notes=$(cut -s -f2- "$dir/$fs".* | tr '\t' '\n' | sed '/^$/d' | paste -s -d';' | sed 's/;/; /g')
    if [ -n "$failed" ]; then
      line="$name: failed ($failed)"
    elif [ "$ran" -eq 0 ]; then
      line="$name: $(cut -f1 "$dir/$fs".* | sort | head -n1)"
    else
      line="$name: passed"
    fi
    [ -n "$notes" ] && [ "$ran" -gt 0 ] && line="$line; $notes"
    # shellcheck disable=SC2013
    if [ "$ran" -gt 0 ]; then   # a test of a file system that ran the others, skipped
      for f in $(grep -l '^skipped' "$dir/$fs".* 2>/dev/null); do line="$line; ${f##*.} $(cut -f1 "$f")"; done
    fi
    echo "  $line"
  done
} | tee "$out"

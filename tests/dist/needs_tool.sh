#!/bin/sh
# A test whose tool was not found when the build was configured: run by it if it is there now,
# skipped with a note (status 77) where it is not, or failed where CI runs (CI=true), whose
# machine has every tool that scripts/deps.sh installs.
# Usage: needs_tool.sh TOOL NAME ARGS...
tool=$1 name=$2
shift 2
if command -v "$tool" >/dev/null 2>&1; then exec "$tool" "$@"; fi
echo "$tool is not installed: $name is not tested"
case ${CI:-} in '' | 0 | false | no) exit 77 ;; esac
echo "missing where CI runs: $tool (scripts/deps.sh test installs it)"
exit 1

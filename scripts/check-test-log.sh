#!/usr/bin/env bash
# A second guard beside the exit statuses: a run whose log holds any GoogleTest failure
# line fails, whatever CTest concluded, so no launcher fault can turn a red case green.
# Usage: check-test-log.sh <build folder>
set -uo pipefail
log="${1:?a build folder}/Testing/Temporary/LastTest.log"
if [ ! -f "$log" ]; then
  echo "[test-log] no test log at $log" >&2
  exit 1
fi
failed=$(grep -a -E '^\[  FAILED  \]' "$log" | sort -u)
if [ -n "$failed" ]; then
  echo "[test-log] the log holds GoogleTest failures ($(wc -l <<<"$failed") lines):" >&2
  echo "$failed" >&2
  exit 1
fi
echo "[test-log] no GoogleTest failure in $log"

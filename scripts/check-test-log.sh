#!/usr/bin/env bash
# A second guard beside the exit statuses: every GoogleTest failure line in a run's log
# must belong to a run that CTest also counted as failed. A run whose output says
# "[  FAILED  ]" but which CTest counted as passed means a launcher lost the program's
# status; that fails the whole run, so no launcher fault can turn a red case green.
# (A case that failed and passed on its second try shows both runs, each as it was.)
# Usage: check-test-log.sh <build folder>
set -uo pipefail
log="${1:?a build folder}/Testing/Temporary/LastTest.log"
if [ ! -f "$log" ]; then
  echo "[test-log] no test log at $log" >&2
  exit 1
fi
report=$(awk '
  /^[0-9]+\/[0-9]+ Testing: / { name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name); failed = 0; next }
  /^\[  FAILED  \]/ { failed = 1; next }
  /^Test Passed\./ { if (failed) print "passed with a failure line: " name; next }
  /^Test Failed\./ { if (failed) retried++; next }
  END { if (retried) print "retried " retried }
' "$log")
swallowed=$(grep '^passed with a failure line' <<<"$report" || true)
flaky=$(sed -n 's/^retried //p' <<<"$report")
if [ -n "$swallowed" ]; then
  echo "[test-log] runs that CTest counted as passed although GoogleTest reported failures:" >&2
  echo "$swallowed" >&2
  exit 1
fi
echo "[test-log] every GoogleTest failure line belongs to a run counted as failed (${flaky:-0} such runs) in $log"

#!/usr/bin/env bash
# A second guard beside the exit statuses, reading a run's log:
# - every GoogleTest failure line ("[  FAILED  ]", wherever it stands in its line) must
#   belong to a run that CTest also counted as failed. A run whose output says so but
#   which CTest counted as passed means a launcher lost the program's status; that fails
#   the whole run, so no launcher fault can turn a red case green;
# - each case that failed and passed on its second try is named: it passed, but it is a
#   fault to mend (a wrong wait, a race), not a success;
# - each case that skipped itself ("[  SKIPPED ]") is named, apart from the skips that
#   are so by design: every other skip is a check that did not run.
# Usage: check-test-log.sh <build folder>
set -uo pipefail
log="${1:?a build folder}/Testing/Temporary/LastTest.log"
if [ ! -f "$log" ]; then
  echo "[test-log] no test log at $log" >&2
  exit 1
fi
# Cases that skip unless asked for (they write a picture for a person to look at).
by_design="SettingsCardsTest.TheThreeCardsRenderTogether"
report=$(awk -v by_design="$by_design" '
  BEGIN { n = split(by_design, d, " "); for (i = 1; i <= n; i++) designed[d[i]] = 1 }
  /^[0-9]+\/[0-9]+ Testing: / {
    name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name); failed = 0; skipped = 0; inOutput = 0; next
  }
  # Only the program output counts for the markers, only CTest lines for the verdict.
  /^Output:$/ { inOutput = 1; next }
  /^<end of output>$/ { inOutput = 0; next }
  inOutput && index($0, "[  FAILED  ]") { failed = 1; next }
  inOutput && index($0, "[  SKIPPED ]") { skipped = 1; next }
  inOutput { next }
  /^Test Passed\./ {
    if (failed) print "swallowed " name
    if (name in failedRuns) retried[name] = 1
    if (skipped) { if (name in designed) designedSkip[name] = 1; else skips[name] = 1 }
    next
  }
  /^Test Failed\./ { failedRuns[name] = 1; next }
  END {
    for (c in retried) print "retried " c
    for (c in skips) print "skipped " c
    for (c in designedSkip) print "designed " c
  }
' "$log" | sort)
names() { sed -n "s/^$1 /  /p" <<<"$report"; }
swallowed=$(names swallowed)
retried=$(names retried)
skipped=$(names skipped)
designed=$(names designed)
count() { [ -z "$1" ] && echo 0 || wc -l <<<"$1"; }
if [ -n "$retried" ]; then
  echo "[test-log] cases that failed and passed only on their second run ($(count "$retried")), each a fault to mend:"
  echo "$retried"
fi
if [ -n "$skipped" ]; then
  echo "[test-log] cases that skipped themselves ($(count "$skipped")), checks that did not run:"
  echo "$skipped"
fi
if [ -n "$designed" ]; then
  echo "[test-log] skipped by design ($(count "$designed")):"
  echo "$designed"
fi
if [ -n "$swallowed" ]; then
  echo "[test-log] runs that CTest counted as passed although GoogleTest reported failures:" >&2
  echo "$swallowed" >&2
  exit 1
fi
echo "[test-log] every GoogleTest failure line belongs to a run counted as failed; $(count "$retried") retried," \
  "$(count "$skipped") skipped, $(count "$designed") skipped by design in $log"

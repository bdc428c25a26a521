#!/usr/bin/env bash
# The test-log guard on planted logs. Usage: test_log_guard_test.sh <case>
#   swallowed_failure_fails   a failure in a run CTest counted as passed fails, named
#   mid_line_failure_fails    the same when the failure line does not start its line
#   retried_case_is_named     a case that failed once and then passed passes, named
#   skipped_cases_are_named   skips are named, the one by design apart from the others
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
case=${1:?a case name}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/Testing/Temporary"
entry() {  # name, output line, CTest's verdict
  printf '1/2 Testing: %s\n1/2 Test: %s\nCommand: "x"\nDirectory: /x\nOutput:\n----\n%s\n<end of output>\nTest time =   0.1 sec\n----\n%s\n\n' \
    "$1" "$1" "$2" "$3"
}
status=0
fail() { echo "FAIL: $*"; status=1; }
guard() { bash "$here/scripts/check-test-log.sh" "$work" >"$work/out" 2>"$work/err"; }
said() { grep -qF -- "$1" "$work/out" "$work/err"; }
refused_naming() {  # the guard must fail and name $1
  if guard; then
    fail "a failure counted as passed was let through"
  elif ! grep -qF -- "$1" "$work/err"; then
    fail "the guard did not name $1"
  fi
}

case $case in
  swallowed_failure_fails)
    entry Ui.Case '[  FAILED  ] Ui.Case (5 ms)' 'Test Passed.' >"$work/Testing/Temporary/LastTest.log"
    refused_naming Ui.Case
    ;;
  mid_line_failure_fails)
    # Another process wrote into the same line just before GoogleTest did.
    { entry Web.Ok '[  PASSED  ] 1 test.' 'Test Passed.'
      entry Web.Mixed '(WebKitWebProcess:42): warning[  FAILED  ] Web.Mixed (5 ms)' 'Test Passed.'; } \
      >"$work/Testing/Temporary/LastTest.log"
    refused_naming Web.Mixed
    said Web.Ok && fail "a clean run was named"
    ;;
  retried_case_is_named)
    { entry Web.Case '[  FAILED  ] Web.Case (5 ms)' 'Test Failed.'
      entry Web.Case '[  PASSED  ] 1 test.' 'Test Passed.'
      entry Ui.Slow '' 'Test Failed.'  # a time limit missed: no failure line
      entry Ui.Slow '[  PASSED  ] 1 test.' 'Test Passed.'
      entry Ui.Steady '[  PASSED  ] 1 test.' 'Test Passed.'; } >"$work/Testing/Temporary/LastTest.log"
    guard || fail "a retried failure was refused: $(cat "$work/err")"
    said "  Web.Case" || fail "the retried case Web.Case was not named"
    said "  Ui.Slow" || fail "the retried case Ui.Slow was not named"
    said "Ui.Steady" && fail "a case that passed at once was named"
    said "2 retried" || fail "the summary does not count the retried cases: $(cat "$work/out")"
    ;;
  skipped_cases_are_named)
    { entry Ui.NoTool '[  SKIPPED ] Ui.NoTool (0 ms)' 'Test Passed.'
      entry SettingsCardsTest.TheThreeCardsRenderTogether '[  SKIPPED ] SettingsCardsTest.TheThreeCardsRenderTogether (0 ms)' 'Test Passed.'
      entry Ui.Ran '[  PASSED  ] 1 test.' 'Test Passed.'; } >"$work/Testing/Temporary/LastTest.log"
    guard || fail "a skip failed the run"
    grep -A1 'checks that did not run' "$work/out" | grep -qF "  Ui.NoTool" || fail "the skipped case was not named"
    grep -A1 'checks that did not run' "$work/out" | grep -qF "SettingsCardsTest" &&
      fail "the skip by design was named among the others"
    grep -A1 'by design' "$work/out" | grep -qF "  SettingsCardsTest.TheThreeCardsRenderTogether" ||
      fail "the skip by design was not listed apart"
    said "Ui.Ran" && fail "a case that ran was named"
    ;;
  *)
    echo "unknown case $case" >&2
    exit 2
    ;;
esac
[ "$status" -eq 0 ] || { echo "--- guard output:"; cat "$work/out" "$work/err"; }
exit "$status"

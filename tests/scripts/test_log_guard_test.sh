#!/usr/bin/env bash
# The test-log guard fails a run whose log holds a GoogleTest failure in a run CTest
# counted as passed, and passes failures CTest counted as failed (a retried case).
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/Testing/Temporary"
entry() {  # name, output line, CTest's verdict
  printf '1/2 Testing: %s\n1/2 Test: %s\nOutput:\n----\n%s\n<end of output>\nTest time =   0.1 sec\n----\n%s\n\n' "$1" "$1" "$2" "$3"
}
status=0
{ entry Web.Case '[  FAILED  ] Web.Case (5 ms)' 'Test Failed.'; entry Web.Case '[  PASSED  ] 1 test.' 'Test Passed.'; } \
  >"$work/Testing/Temporary/LastTest.log"
bash "$here/scripts/check-test-log.sh" "$work" || { echo "FAIL: a retried failure was refused"; status=1; }
{ entry Ui.Case '[  FAILED  ] Ui.Case (5 ms)' 'Test Passed.'; } >"$work/Testing/Temporary/LastTest.log"
if bash "$here/scripts/check-test-log.sh" "$work" 2>"$work/err"; then
  echo "FAIL: a failure counted as passed was let through"
  status=1
elif ! grep -q 'Ui.Case' "$work/err"; then
  echo "FAIL: the guard did not name the case"
  status=1
fi
exit "$status"

#!/usr/bin/env bash
# Runs a fake test program through tests/run-with-display.sh and expects the wrapper to
# end with the program's own outcome. Usage: display_wrapper_test.sh <case>
# QUORVEL_WRAPPER_UNDER_TEST names another wrapper to judge (an older one must fail).
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
wrapper=${QUORVEL_WRAPPER_UNDER_TEST:-$here/tests/run-with-display.sh}
case=${1:?a case name}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fake="$work/fake-program"

# The fake writes GoogleTest's report where the wrapper asks for one (GTEST_OUTPUT).
write_report() {
  local failures=$1
  local path=${GTEST_OUTPUT#json:}
  [ -n "${GTEST_OUTPUT:-}" ] || return 0
  printf '{"tests": 1, "failures": %s, "testsuites": []}\n' "$failures" >"$path"
}
declare -f write_report >"$fake.lib"

body() {
  printf '#!/usr/bin/env bash\nsource %q\ntouch %q\n' "$fake.lib" "$work/ran" >"$fake"
  printf '%s\n' "$@" >>"$fake"
  chmod +x "$fake"
}

args=(--gtest_filter=Fake.Case)
expected_status=
expected_line=
case $case in
  failing_report_exits_1)
    body 'write_report 1' 'exit 1'
    expected_status=1
    ;;
  passing_report_exits_0)
    # The program really runs on the wrapper's display and session bus.
    body '[ -n "$DISPLAY" ] && [ -n "$DBUS_SESSION_BUS_ADDRESS" ] || exit 3' 'write_report 0' 'exit 0'
    expected_status=0
    ;;
  segfault_is_128_plus_11)
    body 'kill -SEGV $$' 'write_report 0'
    expected_status=139
    expected_line='by signal SEGV (11)'
    ;;
  no_gtest_args_exit_1)
    body 'exit 1'
    args=()
    expected_status=1
    ;;
  passing_without_report_fails)
    body 'exit 0'
    expected_status=1
    expected_line='ended without its report, with exit status 0'
    ;;
  no_status_recorded_fails)
    # The shell that would record the status dies before the program ends.
    body 'write_report 0' 'kill -KILL $PPID' 'sleep 1'
    expected_status=nonzero
    expected_line='recorded no exit status'
    ;;
  *)
    echo "unknown case $case" >&2
    exit 2
    ;;
esac

"$wrapper" "$fake" "${args[@]}" >"$work/out" 2>&1
status=$?
echo "wrapper status: $status"
sed 's/^/  | /' "$work/out"

failed=0
if [ ! -e "$work/ran" ]; then
  echo "FAIL: the program did not run"
  failed=1
fi
if [ "$expected_status" = nonzero ]; then
  if [ "$status" -eq 0 ]; then
    echo "FAIL: expected a failing status, got 0"
    failed=1
  fi
elif [ "$status" -ne "$expected_status" ]; then
  echo "FAIL: expected status $expected_status, got $status"
  failed=1
fi
if [ -n "$expected_line" ] && ! grep -qF -- "$expected_line" "$work/out"; then
  echo "FAIL: the wrapper did not say \"$expected_line\""
  failed=1
fi
exit "$failed"

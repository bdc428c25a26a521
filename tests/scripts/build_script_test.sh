#!/usr/bin/env bash
# Runs scripts/build.sh with fake cmake and ninja that record their arguments, and
# checks the number of jobs the build is told. Usage: build_script_test.sh <case>
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
case=${1:?a case name}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/repo/scripts" "$work/bin"
cp "$here/scripts/build.sh" "$work/repo/scripts/build.sh"
printf '#!/usr/bin/env bash\nexit 0\n' >"$work/bin/cmake"
printf '#!/usr/bin/env bash\necho "$*" >%q\n' "$work/ninja-args" >"$work/bin/ninja"
chmod +x "$work/bin/"*
run() { env PATH="$work/bin:$PATH" "$@" bash "$work/repo/scripts/build.sh" "${args[@]}" >/dev/null 2>"$work/err"; }
fail() {
  echo "FAIL: $*"
  exit 1
}
args=()
case $case in
  dash_j_limits_jobs)
    args=(-j 2)
    run env -u CMAKE_BUILD_PARALLEL_LEVEL || fail "status $?"
    [ "$(cat "$work/ninja-args")" = "-C build -j 2" ] || fail "ninja got: $(cat "$work/ninja-args")"
    args=(-j3)
    run env -u CMAKE_BUILD_PARALLEL_LEVEL || fail "status $?"
    [ "$(cat "$work/ninja-args")" = "-C build -j 3" ] || fail "ninja got: $(cat "$work/ninja-args")"
    ;;
  environment_limits_jobs)
    run env CMAKE_BUILD_PARALLEL_LEVEL=4 || fail "status $?"
    [ "$(cat "$work/ninja-args")" = "-C build -j 4" ] || fail "ninja got: $(cat "$work/ninja-args")"
    run env -u CMAKE_BUILD_PARALLEL_LEVEL || fail "status $?"
    [ "$(cat "$work/ninja-args")" = "-C build" ] || fail "ninja got: $(cat "$work/ninja-args")"
    ;;
  bad_count_is_refused)
    args=(-j many)
    run env -u CMAKE_BUILD_PARALLEL_LEVEL && fail "a bad count was accepted"
    grep -q "任务数应为正整数" "$work/err" || fail "not said why: $(cat "$work/err")"
    [ -e "$work/ninja-args" ] && fail "built anyway"
    ;;
  named_targets_alone)
    args=(-j 2 quorvel quorvel-test-service)
    run env -u CMAKE_BUILD_PARALLEL_LEVEL || fail "status $?"
    [ "$(cat "$work/ninja-args")" = "-C build -j 2 quorvel quorvel-test-service" ] ||
      fail "ninja got: $(cat "$work/ninja-args")"
    args=(quorvel -j3)
    run env -u CMAKE_BUILD_PARALLEL_LEVEL || fail "status $?"
    [ "$(cat "$work/ninja-args")" = "-C build -j 3 quorvel" ] || fail "ninja got: $(cat "$work/ninja-args")"
    rm -f "$work/ninja-args"
    args=(--fast quorvel)
    run env -u CMAKE_BUILD_PARALLEL_LEVEL && fail "an unknown option was taken for a target"
    grep -q "未知参数：--fast" "$work/err" || fail "not said why: $(cat "$work/err")"
    [ -e "$work/ninja-args" ] && fail "built anyway"
    ;;
  *) fail "unknown case $case" ;;
esac
echo "PASS: $case"

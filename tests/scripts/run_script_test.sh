#!/usr/bin/env bash
# Runs scripts/run.sh in a copy of the tree whose build products are fakes: a client
# that records how it was started, a demo service that keeps its port file as the real
# one does (the port in the file when free, else another, written back).
# Usage: run_script_test.sh <case> [build folder]
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
case=${1:?a case name}

work=$(mktemp -d)
repo="$work/repo"
calls="$work/calls"
demo_pid=""
cleanup() {
  touch "$work/stop"
  if [ -n "$demo_pid" ]; then
    for _ in $(seq 600); do kill -0 "$demo_pid" 2>/dev/null || break; sleep 0.1; done
    kill "$demo_pid" 2>/dev/null
    wait "$demo_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

mkdir -p "$repo/scripts" "$repo/build/tests/support"
cp "$here/scripts/run.sh" "$repo/scripts/run.sh"
for s in install-deps.sh install-desktop-entry.sh; do printf '#!/usr/bin/env bash\nexit 0\n' >"$repo/scripts/$s"; done
# The build records what it was asked to build, one start per line.
printf '#!/usr/bin/env bash\necho "$*" >>%q\n' "$work/built" >"$repo/scripts/build.sh"
cat >"$repo/build/tests/support/quorvel-demo-webdav" <<'SH'
#!/usr/bin/env bash
echo "dav://127.0.0.1:9/zm"
echo "/nonexistent/zm"
exec sleep 600
SH
cat >"$repo/build/tests/support/quorvel-test-service" <<'PY'
#!/usr/bin/env python3
import signal, socket, sys
args = sys.argv[1:]
port_file = args[args.index("--port-file") + 1]
s = socket.socket()
try:
    s.bind(("127.0.0.1", int(open(port_file).read().strip())))
except Exception:
    s.bind(("127.0.0.1", 0))
s.listen()
port = s.getsockname()[1]
open(port_file, "w").write(f"{port}\n")
print(f"http://127.0.0.1:{port}", flush=True)
signal.pause()
PY
cat >"$repo/build/quorvel" <<SH
#!/usr/bin/env bash
echo "\$HOME|\${QUORVEL_SEPARATE_INSTANCE:-}|\$*" >>"$calls"
case " \$* " in
  *" --selftest "*)
    [ -n "\${FAKE_NO_REPORT:-}" ] && exit 0
    mkdir -p "\$XDG_DATA_HOME/Quorvel" && echo '{"result":"ok"}' >"\$XDG_DATA_HOME/Quorvel/selftest.json"
    exit 0 ;;
esac
# A second start hands over to the running one and ends.
[ -e "$work/demo-running" ] && exit 0
touch "$work/demo-running"
for _ in \$(seq 6000); do [ -e "$work/stop" ] && exit 0; sleep 0.1; done
SH
chmod +x "$repo/scripts/"*.sh "$repo/build/quorvel" "$repo/build/tests/support/"*

profile="$repo/.demo-profile"
start_demo() {
  bash "$repo/scripts/run.sh" >"$work/demo.out" 2>&1 &
  demo_pid=$!
  for _ in $(seq 600); do [ -e "$work/demo-running" ] && break; sleep 0.1; done
  [ -e "$work/demo-running" ] || fail "the demo did not start: $(cat "$work/demo.out")"
}

case $case in
  selftest_beside_running_demo)
    start_demo
    port=$(cat "$profile/service-port")
    out=$(bash "$repo/scripts/run.sh" --selftest 2>&1)
    status=$?
    [ "$status" -eq 0 ] || fail "status $status: $out"
    [ "$(cat "$profile/service-port")" = "$port" ] || fail "the demo's port moved: $port → $(cat "$profile/service-port")"
    [ -f "$profile/diagnostic/home/.local/share/Quorvel/selftest.json" ] || fail "no report in its own profile: $out"
    grep -q "^$profile/diagnostic/home|1|--server-url .* --selftest" "$calls" || fail "not its own instance: $(cat "$calls")"
    grep -q "诊断报告：" <<<"$out" || fail "the report's place not said: $out"
    ;;
  diagnostic_without_report_fails)
    start_demo
    out=$(FAKE_NO_REPORT=1 bash "$repo/scripts/run.sh" --selftest 2>&1)
    status=$?
    [ "$status" -ne 0 ] || fail "a diagnostic without a report ended 0: $out"
    grep -q "没有写出报告" <<<"$out" || fail "not said why: $out"
    ;;
  second_start_keeps_the_port)
    start_demo
    port=$(cat "$profile/service-port")
    out=$(bash "$repo/scripts/run.sh" 2>&1)
    status=$?
    [ "$status" -eq 0 ] || fail "status $status: $out"
    [ "$(cat "$profile/service-port")" = "$port" ] || fail "the demo's port moved: $port → $(cat "$profile/service-port")"
    [ "$(grep -c -- "--server-url" "$calls")" -eq 1 ] || fail "a second service address was handed over: $(cat "$calls")"
    ;;
  start_builds_only_what_it_runs)
    # The demo's start: the client, its service and its share; one's own: the client.
    start_demo
    demo_targets=$(cat "$work/built")
    [ "$demo_targets" = "quorvel quorvel-test-service quorvel-demo-webdav" ] || fail "the demo built: $demo_targets"
    : >"$work/built"
    out=$(env HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
      bash "$repo/scripts/run.sh" --server http://127.0.0.1:9 --selftest 2>&1) || fail "own start failed: $out"
    [ "$(cat "$work/built")" = "quorvel" ] || fail "one's own start built: $(cat "$work/built")"
    # In the real build those targets bring what the client loads at run time, and no test.
    build=${2:?the build folder}
    read -r -a targets <<<"$demo_targets"
    made=$(ninja -C "$build" -t commands "${targets[@]}" 2>&1) || fail "ninja: $made"
    for product in web-extensions/libquorvel-web-extension.so libquorvel-engines.so libquorvel-pdf-engines.so \
                   libquorvel-calendar-eds.so \
                   tests/support/quorvel-test-service tests/support/quorvel-demo-webdav; do
      grep -q -- "-o $product " <<<"$made" || fail "not built for the start: $product"
    done
    for test in unit_tests web_tests ui_tests features_tests fuzz_ics_parser quorvel-gallery quorvel-bench; do
      grep -qE -- "-o (tests/|tools/|bench/)?$test " <<<"$made" && fail "built for the start: $test"
    done
    ;;
  *) fail "unknown case $case" ;;
esac
echo "PASS: $case"

#!/usr/bin/env bash
# Installs what is needed, builds and starts the client.
#   scripts/run.sh                 : against the bundled local test service, in a
#                                    separate profile folder (.demo-profile)
#   scripts/run.sh --server URL    : against your own service, with your own profile
set -euo pipefail
cd "$(dirname "$0")/.."
server=""
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --server) server="$2"; shift 2 ;;
    --server=*) server="${1#--server=}"; shift ;;
    *) args+=("$1"); shift ;;
  esac
done
bash scripts/install-deps.sh
# Only what this start runs: the client (the modules it loads come with it) and, for
# the demo, its service and case share; the tests are built by scripts/test.sh.
targets=(quorvel)
[ -n "$server" ] || targets+=(quorvel-test-service quorvel-demo-webdav)
bash scripts/build.sh "${targets[@]}"

# The diagnostic asked for, if any, and the report it writes into the data folder.
diagnostic=""
report=""
for a in "${args[@]}"; do
  case "$a" in
    --selftest) diagnostic=$a; report=selftest.json ;;
    --livetest) diagnostic=$a; report=livetest.json ;;
    --domdump) diagnostic=$a; report=dom-dump.json ;;
    --edittest) diagnostic=$a; report=edit-upload-test.json ;;
  esac
done
# Runs the client; a diagnostic must leave its report behind (`$1`: the data folder).
run_client() {
  local data=$1
  shift
  local started
  started=$(date +%s)
  set +e
  "$@"
  local status=$?
  set -e
  [ -n "$diagnostic" ] || return $status
  local file="$data/Quorvel/$report"
  if [ -f "$file" ] && [ "$(stat -c %Y "$file")" -ge "$started" ]; then
    echo "诊断报告：$file"
    return $status
  fi
  echo "诊断 $diagnostic 没有写出报告（$file），客户端退出状态 $status" >&2
  [ "$status" -ne 0 ] && return $status
  return 1
}

if [ -n "$server" ]; then
  mkdir -p "${XDG_CONFIG_HOME:-$HOME/.config}/Quorvel"
  run_client "${XDG_DATA_HOME:-$HOME/.local/share}" ./build/quorvel --server-url "$server" "${args[@]}"
  exit $?
fi

profile="$PWD/.demo-profile"
mkdir -p "$profile/home/.config" "$profile/home/.local/share" "$profile/home/.cache"
# The running demo holds this lock: a second command never starts a second service
# on the profile's port file (it would move the port the saved tabs and the share
# address point at).
exec {demo_lock}>"$profile/run.lock"
if ! flock -n "$demo_lock"; then
  if [ -z "$diagnostic" ]; then
    echo "演示已在运行：交给正在运行的墨衡台"
    env HOME="$profile/home" XDG_CONFIG_HOME="$profile/home/.config" XDG_DATA_HOME="$profile/home/.local/share" \
      XDG_CACHE_HOME="$profile/home/.cache" ./build/quorvel "${args[@]}"
    exit $?
  fi
  # The diagnostic gets a profile and a service of its own, beside the running demo.
  profile="$PWD/.demo-profile/diagnostic"
  mkdir -p "$profile/home/.config" "$profile/home/.local/share" "$profile/home/.cache"
  exec {demo_lock}>"$profile/run.lock"
  if ! flock -n "$demo_lock"; then
    echo "演示和另一次诊断都在运行，本次 $diagnostic 未运行：请等那次诊断结束后再试" >&2
    exit 1
  fi
  export QUORVEL_SEPARATE_INSTANCE=1
  echo "演示正在运行：$diagnostic 在单独的配置目录中运行（$profile），不影响演示"
fi
service_out=$(mktemp)
service_pid=""
stop_service() {
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
    service_pid=""
  fi
}
# Ctrl+C reaches the client and the service alike; both end by themselves, and this
# waits for the service so nothing outlives the script.
dav_out=$(mktemp)
dav_pid=""
stop_dav() {
  if [ -n "$dav_pid" ]; then
    kill "$dav_pid" 2>/dev/null || true
    wait "$dav_pid" 2>/dev/null || true
    dav_pid=""
  fi
}
trap 'stop_service; stop_dav; rm -f "$service_out" "$dav_out"' EXIT
# The demo's case volume: a local WebDAV server with the sample case folders; the
# client's "volume.shareURL" setting points at it.
# The lock stays with this script: a service left behind by a killed script holds no lock.
# Its port stays between runs (like the service's): the saved share address and a
# mount made last time still name it.
./build/tests/support/quorvel-demo-webdav --port-file "$profile/share-port" >"$dav_out" {demo_lock}>&- &
dav_pid=$!
for _ in $(seq 50); do
  [ -s "$dav_out" ] && break
  kill -0 "$dav_pid" 2>/dev/null || break
  sleep 0.1
done
share_dir=""
if [ -s "$dav_out" ]; then
  share=$(head -n1 "$dav_out")
  # The second line (the share's folder) follows the first at once.
  for _ in $(seq 20); do
    share_dir=$(sed -n 2p "$dav_out")
    [ -n "$share_dir" ] && break
    sleep 0.05
  done
  mkdir -p "$profile/home/.config/Quorvel"
  python3 - "$profile/home/.config/Quorvel/defaults.json" "$share" <<'PY'
import json, os, sys
path, share = sys.argv[1], sys.argv[2]
try:
    data = json.load(open(path, encoding="utf-8"))
except FileNotFoundError:
    data = {}
except Exception:
    data = None
if not isinstance(data, dict):
    # A damaged file is left as it is: the client keeps it aside and says so.
    print("设置文件无法解析，本次未写入卷宗盘地址", file=sys.stderr)
    sys.exit(0)
data["volume.shareURL"] = share
tmp = path + ".tmp"
json.dump(data, open(tmp, "w", encoding="utf-8"), ensure_ascii=False, indent=2)
os.replace(tmp, path)
PY
  echo "本地卷宗盘：$share（连接时用户名 zhang，密码 mh-2026）"
else
  echo "本地卷宗盘未能启动（需要 lighttpd 与 lighttpd-mod-webdav），卷宗盘功能不可用" >&2
fi
# One port per profile (kept in the port file): the saved tab session points at it
# on the next start; the service takes a free port when that one is taken.
# Uploads of the demo go into the share's folder, where the volume shows them.
share_args=()
[ -n "$share_dir" ] && share_args=(--share-dir "$share_dir")
./build/tests/support/quorvel-test-service --demo --port-file "$profile/service-port" "${share_args[@]}" >"$service_out" {demo_lock}>&- &
service_pid=$!
for _ in $(seq 50); do
  [ -s "$service_out" ] && break
  kill -0 "$service_pid" 2>/dev/null || break
  sleep 0.1
done
[ -s "$service_out" ] || { echo "本地测试服务未能启动" >&2; exit 1; }
base=$(head -n1 "$service_out")
echo "本地测试服务：$base（演示账号自动登录；$base/login?manual=1 可用任意用户名登录）"
# QUORVEL_DEMO=1: the client names and marks the calendars it writes as the demo's, so
# that neither this profile nor the user's own removes the other's.
demo_env=(HOME="$profile/home" XDG_CONFIG_HOME="$profile/home/.config" XDG_DATA_HOME="$profile/home/.local/share"
  XDG_CACHE_HOME="$profile/home/.cache" QUORVEL_DEMO=1)
# The desktop entry, icons and quorvel:// handler of the demo profile; links opened
# there start the client with the same environment.
bash scripts/install-desktop-entry.sh "$profile/home/.local/share" "$PWD/build/quorvel" "${demo_env[@]}" >/dev/null
run_client "$profile/home/.local/share" env "${demo_env[@]}" ./build/quorvel --server-url "$base" "${args[@]}"

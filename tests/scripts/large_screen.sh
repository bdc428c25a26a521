#!/usr/bin/env bash
# Runs a program on a virtual screen of its own of the given size, WIDTHxHEIGHT, for
# window cases at a scale that needs more device pixels than the usual test display
# has. It runs inside run-with-display.sh, which gives the session bus and HOME and
# stops whatever is left of the run.
set -uo pipefail
size=$1
shift
tmp=$(mktemp -d /tmp/quorvel-screen-XXXXXX) || exit 1
mkfifo "$tmp/display"
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xvfb=$!
display=""
read -r -t 20 display <"$tmp/display" || true
if [ -z "$display" ]; then
  echo "Xvfb (${size}) did not start:" >&2
  cat "$tmp/xvfb.log" >&2
  kill "$xvfb" 2>/dev/null
  rm -rf "$tmp"
  exit 1
fi
DISPLAY=":$display" "$@"
rc=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
rm -rf "$tmp"
exit "$rc"

#!/usr/bin/env bash
# Configures and builds into ./build: everything, or only the named targets and what
# they need.
#   scripts/build.sh [-j N] [TARGET...] : at most N jobs at once (also
#                                         CMAKE_BUILD_PARALLEL_LEVEL=N); without either,
#                                         as many as the machine has processors
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-}
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    -j) jobs=${2:-}; shift $(($# > 1 ? 2 : 1)) ;;
    -j*) jobs=${1#-j}; shift ;;
    --jobs=*) jobs=${1#--jobs=}; shift ;;
    -*) echo "未知参数：$1（用法：scripts/build.sh [-j 任务数] [目标…]）" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if [ -n "$jobs" ] && ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "任务数应为正整数：$jobs" >&2
  exit 2
fi
# A compiler cache where one is installed: a rebuild of unchanged sources is quick.
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR="$PWD"
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build ${jobs:+-j "$jobs"} "${targets[@]}"

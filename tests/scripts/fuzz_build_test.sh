#!/usr/bin/env bash
# Builds the feed parser's fuzz target as scripts/fuzz-feed.sh does, in a scratch
# folder: a source the parser comes to use but the target does not list fails here,
# not only in the fuzz stage. Usage: fuzz_build_test.sh
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S "$here/tests/fuzz" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ >"$work.log" 2>&1 ||
  { cat "$work.log"; rm -f "$work.log"; echo "FAIL: the fuzz target does not configure"; exit 1; }
ninja -C "$work" fuzz_ics_parser >"$work.log" 2>&1 ||
  { tail -40 "$work.log"; rm -f "$work.log"; echo "FAIL: the fuzz target does not build"; exit 1; }
rm -f "$work.log"
# One short run over the corpus: the target starts and reads its seeds.
"$work/fuzz_ics_parser" -runs=0 "$here/tests/fuzz/corpus" >"$work/run.log" 2>&1 ||
  { tail -20 "$work/run.log"; echo "FAIL: the fuzz target does not run its corpus"; exit 1; }
echo "fuzz target builds and runs its corpus"

# Sourced by the checks' own tests: a copy of scripts/check-*.sh and src/ in a temporary
# tree (removed at exit), plant() to add a file there, run_check to run a check on it.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/scripts"
cp "$here"/scripts/check-*.sh "$tree/scripts/"
cp -r "$here/src" "$tree/src"

# plant <path under src/> <line>...: a new file, listed in its folder's CMakeLists.txt
# (created when the folder is new) so that only the planted fault is one.
plant() {
  local path=$1
  shift
  mkdir -p "$tree/src/$(dirname "$path")"
  printf '%s\n' "$@" >"$tree/src/$path"
  echo "# $(basename "$path")" >>"$tree/src/$(dirname "$path")/CMakeLists.txt"
}

# run_check <script>: its output (printed too) in $output, its status in $code.
run_check() {
  set +e
  output=$(bash "$tree/scripts/$1" 2>&1)
  code=$?
  set -e
  echo "$output"
}

# judge_planted <what a clean tree prints> [grep -e pattern…]: with ${expected[@]} empty
# the tree must pass printing exactly that; else the check must fail, print every
# expected line, and report nothing but planted names (or lines the patterns match).
judge_planted() {
  local clean=$1
  shift
  if [ ${#expected[@]} -eq 0 ]; then
    if [ "$code" -ne 0 ] || [ "$output" != "$clean" ]; then
      echo "FAIL: the clean tree did not pass"
      exit 1
    fi
    exit 0
  fi
  if [ "$code" -eq 0 ]; then
    echo "FAIL: the check passed with the fault planted"
    exit 1
  fi
  local line
  for line in "${expected[@]}"; do
    if ! grep -Fq -- "$line" <<<"$output"; then
      echo "FAIL: expected in the output: $line"
      exit 1
    fi
  done
  if grep -v -e Planted -e planted "$@" <<<"$output" | grep -q .; then
    echo "FAIL: more than the planted fault was reported"
    exit 1
  fi
  exit 0
}

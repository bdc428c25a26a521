#!/usr/bin/env bash
# What the start maps, read from the files' NEEDED entries and from the loader.
#   client_links_test.sh calendar <client> <calendar module>
#     The client's start loads no part of the calendar stack (EDS, libical, camel, NSS):
#     its NEEDED entries, and those of the project's own shared libraries it names, hold
#     none, and neither does what the loader maps for it; the calendar module holds them.
#   client_links_test.sh engines <recognition module> <PDF module>
#     The recognition module, which the start's warm-up loads, maps no PDF library
#     (poppler, qpdf); the PDF module names them.
#   client_links_test.sh standalone <client> <module>...
#     The client exports none of its own functions, and each module binds every symbol
#     it uses to the libraries it names, none to the program that loads it.
set -uo pipefail
fail() {
  echo "FAIL: $*"
  exit 1
}
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }

if [ "${1:-}" = standalone ]; then
  client=${2:?the client}
  shift 2
  [ $# -gt 0 ] || fail "no module given"
  own=$(nm -D --defined-only "$client" | c++filt | grep -c 'quorvel::')
  [ "$own" -eq 0 ] || fail "$client exports $own of its own symbols"
  names() { sed 's/@.*//' | sort -u; }
  for module in "$@"; do
    mapped=$(ldd "$module") || fail "ldd could not read $module"
    provided=$(awk '$2 == "=>" && $3 ~ /^\// {print $3}' <<<"$mapped" |
               while read -r lib; do nm -D --defined-only "$lib" | awk '{print $3}'; done | names)
    [ -n "$provided" ] || fail "no library read for $module"
    missing=$(nm -D --undefined-only "$module" | awk '$1 == "U" {print $2}' | names | comm -23 - <(echo "$provided"))
    [ -z "$missing" ] || fail "$module leaves to the program: $(c++filt <<<"$missing" | tr '\n' ' ')"
  done
  echo "ok: the client exports nothing of its own; $# module(s) bind to their own libraries"
  exit 0
fi
if [ "${1:-}" = engines ]; then
  recognition=${2:?the recognition module}
  pdf=${3:?the PDF module}
  stack='^(libpoppler|libqpdf)'
  names=$(needed "$pdf")
  [ "$(grep -Ec "$stack" <<<"$names")" -ge 2 ] || fail "$pdf names not both PDF libraries: $(echo $names)"
  names=$(needed "$recognition")
  grep -q '^libtesseract' <<<"$names" || fail "$recognition names no recognition library: $(echo $names)"
  mapped=$(ldd "$recognition") || fail "ldd could not read $recognition"
  if hits=$(awk '{print $1}' <<<"$mapped" | grep -E "$stack"); then
    fail "$recognition loads $(echo $hits)"
  fi
  echo "ok: $(basename "$recognition") maps no PDF library"
  exit 0
fi
[ "${1:-}" = calendar ] || fail "unknown case ${1:-}"
client=${2:?the client}
module=${3:?the calendar module}
stack='^(libecal|libedataserver|libical|libcamel|libnss3|libnssutil3|libsmime3|libnspr4)'

# The check sees the stack where it is: in the module.
needed "$module" | grep -Eq "$stack" || fail "no calendar library named by $module: $(needed "$module" | tr '\n' ' ')"

# The client and, through its run path's build tree, the project's own libraries.
own_dir=$(dirname "$module")
declare -A seen
todo=("$client")
while [ ${#todo[@]} -gt 0 ]; do
  file=${todo[0]}
  todo=("${todo[@]:1}")
  [ -n "${seen[$file]:-}" ] && continue
  seen[$file]=1
  names=$(needed "$file") || fail "readelf could not read $file"
  [ -n "$names" ] || fail "no NEEDED entries read from $file"
  if hits=$(grep -E "$stack" <<<"$names"); then
    fail "$file names $(echo $hits)"
  fi
  while IFS= read -r name; do
    [ -e "$own_dir/$name" ] && todo+=("$own_dir/$name")
  done <<<"$names"
done

# What the dynamic loader maps at start, every dependency's dependencies included.
mapped=$(ldd "$client") || fail "ldd could not read $client"
if hits=$(awk '{print $1}' <<<"$mapped" | grep -E "$stack"); then
  fail "$client loads $(echo $hits) at start"
fi
echo "ok: ${#seen[@]} file(s) name no calendar library"

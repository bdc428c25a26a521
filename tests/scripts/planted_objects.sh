# Sourced by the gates' checks' tests: a scratch tree (removed at exit) holding the checks,
# sources planted under its src/ and compiled to objects with the build's own compile
# command (flags, include folders, optimisation and line table), and a compile database
# naming them, so a check reads them as it reads a build. The objects need not link.
#   source planted_objects.sh <build folder>
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:?the build folder}" && pwd)
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/scripts" "$tree/build"
cp "$here"/scripts/check-*.sh "$here"/scripts/ObjectCalls.pm "$tree/scripts/"
planted=()

# plant <path under src/> <line>...: a source file (or a header it includes).
plant() {
  local path=$1
  shift
  mkdir -p "$tree/src/$(dirname "$path")"
  printf '%s\n' "$@" >"$tree/src/$path"
  planted+=("$path")
}

# compile <path>...: each planted source compiled as the build compiles a window file that
# uses gtkmm and WebKit, and listed in the scratch compile database.
compile() {
  perl -MJSON::PP -MText::ParseWords -e '
    my ($build, $tree, @sources) = @ARGV;
    open(my $in, "<", "$build/compile_commands.json") or die "$build: no compile database\n";
    my ($ref) = grep { $_->{file} =~ m{/src/ui/} && $_->{command} =~ /gtkmm-4/ && $_->{command} =~ /webkitgtk-6/ }
      @{decode_json(do { local $/; <$in> })};
    die "no compile command of src/ui/ with gtkmm and WebKit\n" unless $ref;
    my @entries;
    for my $source (@sources) {
      (my $object = "build/$source.o") =~ s{/src/}{/}; $object =~ s{/}{_}g; $object =~ s{^build_}{build/};
      my @args = shellwords($ref->{command});
      for my $i (0 .. $#args - 1) {
        $args[$i + 1] = "$tree/$object" if $args[$i] eq "-o";
        $args[$i + 1] = "$tree/src/$source" if $args[$i] eq "-c";
      }
      system(@args) == 0 or die "$source did not compile\n";
      push @entries, {directory => "$tree/build", file => "$tree/src/$source",
                      arguments => \@args};
    }
    open(my $out, ">", "$tree/build/compile_commands.json") or die $!;
    print $out encode_json(\@entries);
  ' "$build" "$tree" "$@"
}

# run_check <script>: its output (printed too) in $output, its status in $code.
run_check() {
  set +e
  output=$(bash "$tree/scripts/$1" "$tree/build" 2>&1)
  code=$?
  set -e
  echo "$output"
}

# expect_build_passes <script>: the check passes, silent, on the build's own objects.
expect_build_passes() {
  set +e
  output=$(bash "$here/scripts/$1" "$build" 2>&1)
  code=$?
  set -e
  if [ "$code" -ne 0 ] || [ -n "$output" ]; then
    echo "$output"
    echo "FAIL: the build's own objects did not pass"
    exit 1
  fi
  exit 0
}

# expect_marked: the check failed, reporting each planted line marked `// seen: CALL` (or
# `// seen: CALL; CALL`) as
# "path:line: CALL — …", each marked `// seen at file: CALL` (a pointer kept in data) as
# "path: CALL — …", and each marked `// seen string: TEXT` as "path: "TEXT" — …"; and it
# reported nothing of an unmarked line or another file.
expect_marked() {
  local path n line mark wanted=()
  for path in "${planted[@]}"; do
    n=0
    while IFS= read -r line; do
      n=$((n + 1))
      [[ $line =~ //\ seen(\ at\ file|\ string)?:\ (.+)$ ]] || continue
      local kind=${BASH_REMATCH[1]} marks
      IFS=';' read -ra marks <<<"${BASH_REMATCH[2]}"
      for mark in "${marks[@]}"; do
        mark=${mark# }
        case $kind in
          '') wanted+=("src/$path:$n: $mark — ") ;;
          ' at file') wanted+=("src/$path: $mark — ") ;;
          *) wanted+=("src/$path: \"$mark\" — ") ;;
        esac
      done
    done <"$tree/src/$path"
  done
  if [ "$code" -eq 0 ]; then
    echo "FAIL: the check passed with ${#wanted[@]} calls planted"
    exit 1
  fi
  local missing=0 want
  for want in "${wanted[@]}"; do
    if ! grep -Fq -- "$want" <<<"$output"; then
      echo "FAIL: not reported: $want"
      missing=1
    fi
  done
  [ "$missing" -eq 0 ] || exit 1
  local extra
  extra=$(grep ' — ' <<<"$output" | grep -vF "$(printf '%s\n' "${wanted[@]}")" || true)
  if [ -n "$extra" ]; then
    echo "FAIL: reported more than the planted calls: $extra"
    exit 1
  fi
}

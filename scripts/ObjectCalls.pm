# What the compiler made of src/: the objects a build compiled from it (read from the
# build's compile database), the symbols each calls (undefined, demangled), the strings of
# its read-only data, and where in the source each call is (the line table of -g). The
# gates' checks (scripts/check-gates.sh, scripts/check-web-gate.sh) judge these, so no
# spelling, alias, macro, pasted token or wrapper of a call goes round them.
package ObjectCalls;
use strict;
use warnings;
use Cwd qw(realpath);
use JSON::PP;

# [source relative to $root, object] for every object of the build compiled from src/.
sub objects {
  my ($root, $build) = @_;
  my $db = "$build/compile_commands.json";
  open(my $in, '<', $db) or die "没有编译数据库 $db：先构建（scripts/build.sh）\n";
  my $entries = decode_json(do { local $/; <$in> });
  my (@found, %seen);
  for my $e (@$entries) {
    my $file = $e->{file};
    $file = "$e->{directory}/$file" unless $file =~ m{^/};
    my $real = realpath($file) // $file;
    next unless $real =~ m{^\Q$root\E/(src/.*)$};
    my $source = $1;
    my $out = $e->{output};
    if (!defined $out) {
      my @args = defined $e->{arguments} ? @{$e->{arguments}} : split /\s+/, $e->{command};
      for my $i (0 .. $#args - 1) { $out = $args[$i + 1] if $args[$i] eq '-o'; }
    }
    die "$source: no object named in $db\n" unless defined $out;
    $out = "$e->{directory}/$out" unless $out =~ m{^/};
    die "$source: its object $out is not built (build first)\n" unless -f $out;
    push @found, [$source, $out] unless $seen{$out}++;
  }
  die "no object of src/ in $db\n" unless @found;
  return @found;
}

# object → [the symbols it uses and does not define, demangled].
sub undefined {
  my @objects = @_;
  my %calls = map { $_ => [] } @objects;
  while (my @batch = splice(@objects, 0, 200)) {
    open(my $nm, '-|', 'nm', '-C', '-u', '-A', @batch) or die "nm: $!\n";
    while (<$nm>) {
      chomp;
      push @{$calls{$1}}, $2 if /^(.*?\.o(?:bj)?):\s+[Uw]\s+(.+)$/;
    }
    close $nm or die "nm failed on the build's objects\n";
  }
  return \%calls;
}

# The printable strings of an object's read-only data (.rodata*), where string literals are
# kept joined as the compiler joined them.
sub strings {
  my ($object) = @_;
  open(my $in, '<:raw', $object) or die "$object: $!\n";
  my $elf = do { local $/; <$in> };
  return () unless length($elf) > 64 && substr($elf, 0, 5) eq "\x7fELF\x02";
  my ($shoff) = unpack('Q<', substr($elf, 0x28, 8));
  my ($shentsize, $shnum, $shstrndx) = unpack('v3', substr($elf, 0x3A, 6));
  my @sections = map { [unpack('V V Q< Q< Q< Q<', substr($elf, $shoff + $_ * $shentsize, 40))] } 0 .. $shnum - 1;
  my $names = $sections[$shstrndx];
  my @found;
  for my $s (@sections) {
    my ($name, $type, undef, undef, $offset, $size) = @$s;
    my $title = unpack('Z*', substr($elf, $names->[4] + $name, 256));
    next unless $title =~ /^\.rodata/ && $type != 8;  # 8: no bits in the file
    push @found, grep { length >= 3 } split /[^\x20-\x7e]+/, substr($elf, $offset, $size);
  }
  return @found;
}

# "source:line" of each place in the object's code that uses the symbol (its relocation),
# the source relative to $root; for code a system header inlined there, the innermost line
# of src/ it was inlined into. Empty when the symbol is used from data only (a table of
# pointers). llvm-objdump reads the line table right (GNU objdump 2.40 misnames an
# included non-header file under DWARF 5); GNU objdump gives the chain of inlined calls.
my %sites;  # object → symbol → its places, each object read once
sub where {
  my ($root, $object, $symbol) = @_;
  $sites{$object} //= places($root, $object);
  return sort keys %{$sites{$object}{$symbol} // {}};
}

sub places {
  my ($root, $object) = @_;
  my $inside = sub {
    my ($file, $number) = @_;
    my $real = realpath($file) // $file;
    return $real =~ m{^\Q$root\E/(.*)$} ? "$1:$number" : '';
  };
  my (%line, %outer, %called);  # "section offset" → the innermost line; → the innermost line of src/ around it
  for my $tool (['llvm-objdump', '-d', '-r', '-l', '-C', '--no-show-raw-insn'],
                ['objdump', '-d', '-l', '--inlines', '-r', '-C', '--no-show-raw-insn']) {
    my $gnu = $tool->[0] eq 'objdump';
    open(my $dump, '-|', @$tool, $object) or die "$tool->[0]: $!\n";
    my ($section, $at, $around) = ('', '', '');
    while (<$dump>) {
      if (/^Disassembly of section (\S+):/) {
        ($section, $at, $around) = ($1, '', '');
      } elsif (!$gnu && m{^; (/\S+):(\d+)}) {
        $at = $inside->($1, $2);
      } elsif ($gnu && m{^(inlined by )?(/\S+):(\d+)}) {
        my ($inlined, $file, $number) = ($1, $2, $3);
        $around = '' unless $inlined;
        $around = $inside->($file, $number) if $inlined && $around eq '';
      } elsif (/^\s+([0-9a-f]+):\s+R_\w+\s+(.+?)(?:[-+]0x[0-9a-f]+)?$/) {
        my $key = "$section " . hex($1);
        if ($gnu) { $outer{$key} = $around; } else { ($line{$key}, $called{$key}) = ($at, $2); }
      }
    }
    close $dump;
  }
  my %at;
  for my $key (keys %line) {
    my $place = $line{$key} || $outer{$key} // '';
    $at{$called{$key}}{$place} = 1 if $place ne '';
  }
  return \%at;
}

# Judges every object: a symbol or string of a kind, in a source not allowed that kind, is
# printed as "source:line: call — what" (or "source: call — what" when no line says where).
# $kinds: [[kind, what, symbol pattern, string pattern]]; $allowed: ["path or glob|kinds|reason"];
# $also: kind → kinds whose allowance covers it too. Returns the number of findings.
sub check {
  my ($root, $build, $kinds, $allowed, $also) = @_;
  $root = realpath($root);
  my @rules = map {
    my ($glob, $k) = split /\|/, $_, 3;
    (my $re = quotemeta $glob) =~ s/\\\*/[^\/]*/g;
    [qr/^$re$/, " $k "];
  } @$allowed;
  my $may = sub {
    my ($source, $kind) = @_;
    for my $r (@rules) {
      next unless $source =~ $r->[0];
      return 1 for grep { $r->[1] =~ / \Q$_\E / } $kind, @{$also->{$kind} // []};
      return 0;
    }
    return 0;
  };
  my @objects = objects($root, $build);
  my $calls = undefined(map { $_->[1] } @objects);
  my %said;
  for my $o (@objects) {
    my ($source, $object) = @$o;
    my @texts;
    for my $k (@$kinds) {
      my ($kind, $what, $symbols, $texts) = @$k;
      next if $may->($source, $kind);
      for my $symbol (@{$calls->{$object}}) {
        (my $call = $symbol) =~ s/\(.*//;
        next unless $call =~ $symbols;
        my @sites = where($root, $object, $symbol);
        my @at = grep { my ($file) = /^(.*):/; !$may->($file, $kind) } @sites;
        next if @sites && !@at;  # made inline by a gate's own header: the gate's call
        $said{"$_: $call — $what"} = 1 for @at ? @at : ($source);
      }
      next unless $texts;
      @texts = strings($object) unless @texts;
      $said{"$source: \"$_\" — $what"} = 1 for grep { /$texts/ } @texts;
    }
  }
  print "$_\n" for sort keys %said;
  return scalar keys %said;
}

# check() with the kinds from $ENV{KINDS} ("kind\twhat\tcalls\tstrings" a line, the calls a
# pattern for a whole demangled name without its arguments) and the allowed files from
# $ENV{ALLOWED}.
sub judge {
  my ($root, $build, $also) = @_;
  my @kinds = map {
    my ($kind, $what, $calls, $texts) = split /\t/, $_, -1;
    [$kind, $what, qr/^(?:$calls)$/, $texts ne '' ? qr/$texts/ : undef];
  } grep { $_ ne '' } split /\n/, $ENV{KINDS};
  return check($root, $build, \@kinds, [grep { $_ ne '' } split /\n/, $ENV{ALLOWED}], $also);
}

1;

#!/usr/bin/env bash
# No C++ exception may cross back into the system: every window, subclass,
# hook or dialog procedure of the programs (a function returning LRESULT or
# INT_PTR with the CALLBACK/WINAPI convention) is either the guarded window
# base's own procedure (ui::Window::Procedure in common/window_win.cpp) or a
# single statement that forwards into the guard, `return ui::Guard(...);`.
# Nor may one end a thread: every thread entry (a function returning DWORD
# or unsigned with that convention, as CreateThread and _beginthreadex take
# them, and the callable a std::thread is made with, which must be a lambda)
# is a single statement that forwards into a thread guard,
# `[return] ui::GuardThread(...);` in the programs, the library's own
# GuardThread in usbfone/.
# The tests' own programs and the SDK's C sample are not looked at.
# Argument: the source folder (default: the current one).
set -euo pipefail
cd "${1:-.}"
sources=$(find . \( -path ./.git -o -path './build*' -o -path ./dist -o -path ./tests \
  -o -path ./sdk \) -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print |
  sed 's|^\./||' | sort)

# shellcheck disable=SC2086
perl -e '
  my ($checked, $threads, $failed) = (0, 0, 0);
  # The body of the block opening at $open (a "{"), without its braces.
  sub block {
    my ($text, $open) = @_;
    my ($i, $depth) = ($open, 0);
    for (; $i < length $text; ++$i) {
      my $c = substr($text, $i, 1);
      ++$depth if $c eq "{";
      last if $c eq "}" && --$depth == 0;
    }
    return substr($text, $open + 1, $i - $open - 1);
  }
  # Whether a body is one statement: its only semicolon outside brackets is
  # the last thing.
  sub one_statement {
    my ($body) = @_;
    my ($statements, $level) = (0, 0);
    for my $c (split //, $body) {
      $level += ($c =~ /[({\[]/) - ($c =~ /[)}\]]/);
      ++$statements if $c eq ";" && $level == 0;
    }
    return $statements == 1;
  }
  # Whether a body is one statement forwarding into the thread guard.
  sub forwards_to_thread_guard {
    my ($body) = @_;
    return one_statement($body) && $body =~ /^\s*(?:return\s+)?(?:\w+::)?GuardThread\s*\(.*;\s*$/s;
  }
  # The body of the function whose name was just matched in the text given
  # (its pos() at the parameter list); none for a declaration.
  sub function_body {
    my ($text) = @_;
    my ($i, $depth) = (pos($_[0]) - 1, 0);
    for (; $i < length $text; ++$i) {
      my $c = substr($text, $i, 1);
      ++$depth if $c eq "(";
      last if $c eq ")" && --$depth == 0;
    }
    return undef unless substr($text, $i + 1) =~ /^\s*(?:noexcept\s*)?\{/;
    return block($text, $i + $+[0]);
  }
  for my $file (@ARGV) {
    open(my $in, "<", $file) or die "$file: $!";
    local $/;
    my $text = <$in>;
    close $in;
    # Comments, strings and character literals out, line breaks kept.
    $text =~ s{(//[^\n]*)|(/\*.*?\*/)|("(?:\\.|[^"\\\n])*"|\x27(?:\\.|[^\x27\\\n])*\x27)}{
      defined $3 ? "\"\"" : defined $2 ? ("\n" x ($2 =~ tr/\n//)) . " " : " "
    }gse;
    while ($text =~ /\b(?:LRESULT|INT_PTR)\s+(?:CALLBACK|WINAPI|APIENTRY|__stdcall)\s+([\w:<>]+)\s*\(/g) {
      my ($name, $at) = ($1, $-[0]);
      my $line = 1 + (substr($text, 0, $at) =~ tr/\n//);
      my $body = function_body($text);
      next unless defined $body;
      ++$checked;
      next if $file eq "common/window_win.cpp" && $name eq "Window::Procedure";
      next if one_statement($body) && $body =~ /^\s*return\s+(?:ui::)?Guard\s*\(.*;\s*$/s;
      print "$file:$line: $name is a window procedure outside the guard",
            " (forward it in one statement: return ui::Guard(window, ...);)\n";
      $failed = 1;
    }
    # Thread entries: functions of the thread start signature.
    while ($text =~ /\b(?:DWORD|UINT|unsigned(?:\s+int)?)\s+(?:CALLBACK|WINAPI|APIENTRY|__stdcall)\s+([\w:]+)\s*\(/g) {
      my ($name, $at) = ($1, $-[0]);
      my $line = 1 + (substr($text, 0, $at) =~ tr/\n//);
      my $body = function_body($text);
      next unless defined $body;
      ++$threads;
      next if forwards_to_thread_guard($body);
      print "$file:$line: $name is a thread entry outside the guard",
            " (forward it in one statement: return ui::GuardThread(...);)\n";
      $failed = 1;
    }
    # Threads made with std::thread or std::jthread: the callable is a lambda
    # whose body forwards into the guard.
    while ($text =~ /\bstd::j?thread\b\s*(?:[A-Za-z_]\w*\s*)?[({]/g) {
      my $at = $-[0];
      my $line = 1 + (substr($text, 0, $at) =~ tr/\n//);
      my $rest = substr($text, pos($text));
      ++$threads;
      if ($rest =~ /^\s*\[[^\]]*\]\s*(?:\([^)]*\)\s*)?(?:mutable\s*)?(?:noexcept\s*)?(?:->\s*[\w:]+\s*)?\{/) {
        my $open = pos($text) + $+[0] - 1;
        next if forwards_to_thread_guard(block($text, $open));
      }
      print "$file:$line: a std::thread runs outside the guard",
            " (make it with a lambda that forwards in one statement: ui::GuardThread(...);)\n";
      $failed = 1;
    }
  }
  print "$checked window procedures, each the base'"'"'s or a forward into the guard;",
        " $threads thread entries, each a forward into a thread guard\n"
    unless $failed;
  exit $failed;
' $sources

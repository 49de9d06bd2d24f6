#!/usr/bin/env bash
# Compiles a Pascal program for Windows with Debian's Free Pascal, the way a
# Delphi or Free Pascal host developer builds against dist/sdk/pascal.
#
# Debian ships the compiler (fp-compiler, x86_64-linux only) and the RTL's
# source (fpc-source), not the Windows RTLs: they are built here from that
# source, once, and kept outside the clone (TALVANE_CACHE, else
# ~/.cache/talvane) for every later build on the machine. x86_64-win64's
# comes from the installed ppcx64; i386-win32 needs a cross compiler,
# ppcross386, built first from the compiler's source of the same version.
# Debian's source carries no generated Makefiles and no message file: the
# Makefiles are made with fpcmake and the English messages are taken from
# the installed compiler.
#
# usage: build-fpc.sh i386-win32|x86_64-win64 OUTPUT.exe PROGRAM.dpr [fpc options...]
#        build-fpc.sh i386-win32|x86_64-win64 --rtl   (only the cached RTL)
set -euo pipefail
target=$1
output=$2
case "$target" in
  i386-win32) cpu=i386; os=win32 ;;
  x86_64-win64) cpu=x86_64; os=win64 ;;
  *) echo "unknown target $target" >&2; exit 2 ;;
esac
host_fpc=$(command -v ppcx64) || { echo "no ppcx64: apt-get install fp-compiler" >&2; exit 1; }
command -v fpcmake >/dev/null || { echo "no fpcmake: apt-get install fp-utils" >&2; exit 1; }
source_dir=$(ls -d /usr/share/fpcsrc/*/ 2>/dev/null | tail -n 1)
[ -n "$source_dir" ] && [ -d "$source_dir/rtl" ] ||
  { echo "no Free Pascal source in /usr/share/fpcsrc: apt-get install fpc-source" >&2; exit 1; }
messages=$(ls /usr/lib/*/fpc/*/msg/errore.msg 2>/dev/null | tail -n 1)

cache=${TALVANE_CACHE:-${XDG_CACHE_HOME:-${HOME:-/var/tmp}/.cache}/talvane}
# The compiler's full version (with Debian's revision) names the cache: a new
# package builds anew.
out="$cache/fpc-$("$host_fpc" -iW)"
mkdir -p "$cache"

# One build per target at a time on this machine: a second clone's build
# waits for the first and takes its result.
exec 9>"$cache/fpc-$target.lock"
flock 9
if [ "$cpu" = i386 ]; then compiler="$out/bin/ppcross386"; else compiler=$host_fpc; fi
units="$out/units/$target"
if [ ! -f "$units/windows.ppu" ] || [ ! -x "$compiler" ]; then
  echo "== building Free Pascal's $target RTL from $source_dir (cached in $out)"
  start=$(date +%s)
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  make_args=(-j2 --no-print-directory)
  cp -r "$source_dir/rtl" "$work/rtl"
  # Only dependency lists, which Debian's source lacks; the RTL's units
  # depend on their sources all the same.
  for c in "$work"/rtl/*/; do [ -f "$c/makefile.cpu" ] || : >"$c/makefile.cpu"; done
  (cd "$work/rtl" && fpcmake -q -r -T"$target" >/dev/null)
  if [ "$cpu" = i386 ]; then
    [ -n "$messages" ] || { echo "no errore.msg of the installed compiler" >&2; exit 1; }
    cp -r "$source_dir/compiler" "$work/compiler"
    mkdir -p "$work/compiler/msg"
    cp "$messages" "$work/compiler/msg/errore.msg"
    (cd "$work/compiler" && fpcmake -q -Tx86_64-linux >/dev/null)
    if ! nice -n 5 make "${make_args[@]}" -C "$work/compiler" PPC_TARGET=i386 CPU_UNITDIR=i386 \
           FPC="$host_fpc" compiler >"$work/compiler.log" 2>&1; then
      tail -n 30 "$work/compiler.log" >&2
      echo "Free Pascal's i386 cross compiler failed to build" >&2
      exit 1
    fi
    mkdir -p "$out/bin"
    cp "$work/compiler/ppc386" "$out/bin/ppcross386.tmp"
    mv "$out/bin/ppcross386.tmp" "$compiler"
  fi
  if ! nice -n 5 make "${make_args[@]}" -C "$work/rtl/$os" FPC="$compiler" OS_TARGET="$os" \
         CPU_TARGET="$cpu" >"$work/rtl.log" 2>&1; then
    tail -n 30 "$work/rtl.log" >&2
    echo "Free Pascal's $target RTL failed to build" >&2
    exit 1
  fi
  rm -rf "$units.tmp" && mkdir -p "$(dirname "$units")"
  cp -r "$work/rtl/units/$target" "$units.tmp"
  rm -rf "$units" && mv "$units.tmp" "$units"
  rm -rf "$work"
  echo "== Free Pascal's $target RTL built in $(( $(date +%s) - start )) s"
fi
flock -u 9
[ "$output" = --rtl ] && exit 0

program=$3
shift 3
# The program's own folder holds its units (the SDK's unit beside the
# sample); they are compiled into a folder of this run's own, never beside
# the sources or the output. -n: none of the machine's fpc.cfg (Linux units).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$compiler" -n -T"$os" -P"$cpu" -O2 -Xs -XX -CX -l- -vew -Sew \
  -Fu"$units" -Fu"$(dirname "$program")" -FU"$work" -FE"$work" -o"$work/program.exe" "$@" \
  "$program" >"$work/fpc.log" 2>&1 || { cat "$work/fpc.log" >&2; exit 1; }
mkdir -p "$(dirname "$output")"
mv -f "$work/program.exe" "$output"

#!/usr/bin/env bash
# Windows XP SP3 must start every shipped 32-bit file: XP refuses a program
# (or a DLL) that imports a function its system DLLs lack ("The procedure
# entry point ... could not be located"). This reads the import tables and
# fails naming file, DLL and function for every such import.
#
# What XP has comes from MinGW-w64's own headers, which declare each Windows
# function only for the Windows versions that have it: every imported name is
# referenced once in a C file compiled for the newest Windows and once for
# XP SP3. A name declared for the newest only is one XP lacks; a name neither
# declares (the C runtime's start-up entries, which no header names) must be
# one of KNOWN_XP below. Imports of a DLL among the files checked (the sample
# host takes usbfone.dll's, OpenSSL's libssl takes libcrypto's) are left to
# that DLL's own exports.
#   check-xp-imports.sh OBJDUMP CC FILE_OR_FOLDER...
set -euo pipefail
objdump=$1 cc=$2
shift 2

# msvcrt.dll's entries for the start-up code and its data (the stdio streams, the
# locale's character size), present since Windows 95 and NT 4.
KNOWN_XP=(__getmainargs __wgetmainargs __set_app_type __setusermatherr __p__fmode
          __p__commode __p__environ __p___argc __p___argv __p___wargv __lconv_init
          __initenv __winitenv __dllonexit _amsg_exit _initterm _onexit _cexit _lock
          _unlock __iob_func _errno _fmode _commode _acmdln _wcmdln __doserrno _iob
          __mb_cur_max)

files=()
for arg in "$@"; do
  if [ -d "$arg" ]; then
    shopt -s nullglob
    files+=("$arg"/*.exe "$arg"/*.dll)
    shopt -u nullglob
  else
    files+=("$arg")
  fi
done
[ ${#files[@]} -gt 0 ] || { echo "no files to check in $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One line per import: file, DLL, function.
for file in "${files[@]}"; do
  [ -f "$file" ] || { echo "missing: $file" >&2; exit 1; }
  "$objdump" -p "$file" | awk -v file="$file" '
    /^[[:space:]]*DLL Name: / { dll = $3; next }
    /^[[:space:]]*$/ { dll = ""; next }
    dll != "" && $1 ~ /^[0-9a-f]+$/ && NF == 3 { print file "\t" dll "\t" $3 }
    dll != "" && $1 ~ /^[0-9a-f]+$/ && NF == 2 { print file "\t" dll "\tordinal " $2 }
  '
done | awk -F'\t' -v ours="$(printf '%s\n' "${files[@]##*/}" | tr 'A-Z' 'a-z')" '
  BEGIN { split(ours, names, "\n"); for (i in names) shipped[names[i]] = 1 }
  !(tolower($2) in shipped)
' >"$work/imports"
[ -s "$work/imports" ] || { echo "no imports read from ${files[*]}" >&2; exit 1; }
cut -f3 "$work/imports" | sort -u >"$work/names"

# Each name referenced on a line of its own, after every header of the
# system DLLs the programs may use; an error on a line means the name is not
# declared for that Windows version.
{
  printf '#include <%s>\n' winsock2.h ws2tcpip.h windows.h commctrl.h commdlg.h shellapi.h \
    shlobj.h shlwapi.h objbase.h ole2.h oleauto.h setupapi.h hidsdi.h winver.h mmsystem.h \
    uxtheme.h imm.h wincrypt.h psapi.h process.h io.h stdio.h stdlib.h string.h wchar.h \
    time.h math.h signal.h locale.h ctype.h errno.h setjmp.h malloc.h direct.h fcntl.h \
    float.h conio.h mbstring.h sys/stat.h sys/timeb.h sys/utime.h
  echo 'void *references[] = {'
  sed 's/.*/  (void *)\&&,/' "$work/names"
  echo '};'
} >"$work/references.c"
first_line=$(( $(grep -n '^void \*references' "$work/references.c" | cut -d: -f1) + 1 ))

undeclared() {  # the names not declared with these definitions
  { "$cc" -fsyntax-only -w -fmax-errors=0 "$@" -x c "$work/references.c" 2>&1 || true; } |
    sed -n 's/^[^:]*references\.c:\([0-9]*\):[0-9]*: error: .*/\1/p' | sort -un |
    while read -r line; do sed -n "$((line - first_line + 1))p" "$work/names"; done
}
# Both at once: each takes a while to read every header.
undeclared -D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DNTDDI_VERSION=0x0A000000 -D_WIN32_IE=0x0A00 \
  >"$work/unknown" &
undeclared -D_WIN32_WINNT=0x0501 -DWINVER=0x0501 -DNTDDI_VERSION=0x05010300 -D_WIN32_IE=0x0603 \
  >"$work/not-xp"
wait $!

status=0
awk -F'\t' -v known="${KNOWN_XP[*]}" '
  BEGIN { split(known, names, " "); for (i in names) known_xp[names[i]] = 1 }
  FILENAME == ARGV[1] { unknown[$0] = 1; next }
  FILENAME == ARGV[2] { not_xp[$0] = 1; next }
  {
    n = split($1, path, "/")
    if ($3 in unknown) {
      if (!($3 in known_xp))
        print path[n] ": " $2 "!" $3 ": no header declares it, so it is not known to be on Windows XP"
    } else if ($3 in not_xp)
      print path[n] ": " $2 "!" $3 ": not on Windows XP SP3"
  }
' "$work/unknown" "$work/not-xp" "$work/imports" >"$work/lacking"
if [ -s "$work/lacking" ]; then
  cat "$work/lacking"
  status=1
fi
if [ "$status" -eq 0 ]; then
  echo "$(wc -l <"$work/imports") imports of ${#files[@]} files, all on Windows XP SP3:" \
    "$(printf '%s\n' "${files[@]##*/}" | tr '\n' ' ')"
fi
exit "$status"

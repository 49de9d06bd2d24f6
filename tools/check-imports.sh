#!/usr/bin/env bash
# Every deliverable must run on a bare Windows: its imports may name system
# DLLs, or DLLs shipped beside it, never a MinGW runtime (libstdc++, libgcc,
# libwinpthread).
set -euo pipefail
objdump=$1
dist=$2
allowed='^(kernel32|user32|gdi32|advapi32|shell32|comctl32|comdlg32|ole32|oleaut32|shlwapi|uxtheme|hid|setupapi|ws2_32|wsock32|msvcrt|version|winmm|imm32)\.dll$'
shopt -s nullglob
files=("$dist"/*.exe "$dist"/*.dll)
if [ ${#files[@]} -eq 0 ]; then
  echo "no deliverables in $dist" >&2
  exit 1
fi
status=0
for file in "${files[@]}"; do
  while read -r dll; do
    lower=$(printf '%s' "$dll" | tr 'A-Z' 'a-z')
    # A DLL we ship in the same folder (OpenSSL's libssl needs libcrypto).
    if [[ ! $lower =~ $allowed ]] && [ ! -f "$dist/$dll" ]; then
      echo "$(basename "$file") imports $dll, which is not a system DLL" >&2
      status=1
    fi
  done < <("$objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p')
  echo "$(basename "$file"): $("$objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '\n' ' ')"
done
exit $status

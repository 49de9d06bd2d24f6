#!/usr/bin/env bash
# The version resources of one build's four shipped files (or of the files
# named after PRODUCT, in FOLDER), read back with binutils' windres (it prints
# a file's resources as a resource script), and the icon of each program:
# compared with the build's version; and the setup program's manifest.
#   check-version-info.sh WINDRES FOLDER VERSION COMPANY PRODUCT [FILE...]
set -euo pipefail
windres=$1 folder=$2 version=$3 company=$4 product=$5
shift 5
files=("$@")
[ ${#files[@]} -gt 0 ] || files=(configurador.exe atrasador.exe usbfone.dll talvane-setup.exe)
numbers=${version//./, }
status=0
fail() { echo "FAIL: $file: $*"; status=1; }
for file in "${files[@]}"; do
  if ! dump=$("$windres" -J coff -O rc -i "$folder/$file" 2>&1); then
    fail "windres cannot read it: $dump"; continue
  fi
  # The fixed part, then the strings ("..." or, with other than ASCII, L"...").
  grep -qx "[[:space:]]*FILEVERSION $numbers" <<<"$dump" || fail "FILEVERSION is not $numbers"
  grep -qx "[[:space:]]*PRODUCTVERSION $numbers" <<<"$dump" || fail "PRODUCTVERSION is not $numbers"
  grep -q 'BLOCK "0416[0-9a-fA-F]\{4\}"' <<<"$dump" || fail "no Portuguese (Brazil) string table"
  for pair in "CompanyName=$company" "ProductName=$product" "FileVersion=$version" \
              "ProductVersion=$version" "OriginalFilename=$file"; do
    name=${pair%%=*} value=${pair#*=}
    grep -qx "[[:space:]]*VALUE \"$name\", L\?\"$value\"" <<<"$dump" ||
      fail "$name is not \"$value\": $(grep "\"$name\"" <<<"$dump" || echo missing)"
  done
  for name in FileDescription LegalCopyright; do
    grep -q "^[[:space:]]*VALUE \"$name\", L\?\"..*\"$" <<<"$dump" || fail "no $name"
  done
  if [ "$file" = talvane-setup.exe ]; then
    # Its manifest (stored as plain text): an administrator, and the Windows
    # versions it knows, from 7 to 11.
    for text in 'level="requireAdministrator"' '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}' \
                '{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}' '{1f676c76-80e1-4239-95bb-83d0f6d0da78}' \
                '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}'; do
      grep -qaF "$text" "$folder/$file" || fail "its manifest lacks $text"
    done
  fi
  if [ "$file" != usbfone.dll ]; then
    grep -q "^[0-9][0-9]* ICON" <<<"$dump" || grep -qi "group icon" <<<"$dump" || fail "no icon"
  fi
done
[ "$status" -ne 0 ] || echo "version $version in ${files[*]} of $folder"
exit "$status"

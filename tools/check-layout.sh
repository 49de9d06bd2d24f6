#!/usr/bin/env bash
# The settings program's subsystems (configurador/mail, configurador/disk,
# configurador/telefones) are used by the rest only through their headers and
# never by each other (a source of theirs is never included). In those
# folders the file name says which files use Windows: every file without
# "_win" in its name builds natively, so it includes no Windows header.
# Argument: the source folder (default: the current one).
set -euo pipefail
cd "${1:-.}"
here=$(dirname "$0")
subsystems=(configurador/mail configurador/disk configurador/telefones)
failed=0
sources=$(find . \( -path ./.git -o -path './build*' -o -path ./dist \) -prune -o \
  -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.rc' \) -print | sed 's|^\./||')

# "path:line:included" for every quoted include of the project's own files.
includes=$(grep -H -n -o -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' $sources |
  sed -E 's/:[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)"$/:\1/')

for folder in "${subsystems[@]}"; do
  while IFS=: read -r file line included; do
    [ -n "$file" ] || continue
    case $file in "$folder"/*) continue;; esac
    for other in "${subsystems[@]}"; do
      if [ "$other" != "$folder" ]; then
        case $file in "$other"/*)
          echo "$file:$line: the subsystem $other uses $folder ($included)"; failed=1;;
        esac
      fi
    done
    case ${included#"$folder"/} in
      */*|*[!h]|*[!.]h) echo "$file:$line: $included is not one of $folder's headers"; failed=1;;
    esac
  done < <(grep -F ":$folder/" <<<"$includes" || true)
done

# The launcher and the virtual handset share the settings program's code
# only through common/: none of their files includes one of configurador/.
while IFS=: read -r file line included; do
  case $file in atrasador/*|handset/*)
    echo "$file:$line: $included belongs to the settings program (shared code: common/)"; failed=1;;
  esac
done < <(grep -F ':configurador/' <<<"$includes" || true)

portable=()
for folder in "${subsystems[@]}"; do
  for file in "$folder"/*; do
    case ${file##*/} in *_win.*) ;; *) portable+=("$file");; esac
  done
done
"$here/check-portable.sh" "${portable[@]}" || failed=1

[ $failed -eq 0 ] && echo "${#subsystems[@]} subsystems used through their headers only"
exit $failed

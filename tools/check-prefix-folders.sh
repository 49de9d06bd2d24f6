#!/usr/bin/env bash
# Checks that the tests' Wine prefixes (the arguments, else $WINEPREFIX) keep
# their users' shell folders (Desktop, Documents, AppData's folders, ...)
# inside themselves: none may lead to the machine's home folder or anywhere
# else outside its prefix, so that no test reads what the machine holds or
# writes there.
set -euo pipefail
[ $# -gt 0 ] || set -- "${WINEPREFIX:?WINEPREFIX must name the prefix}"
status=0
for given in "$@"; do
  prefix=$(readlink -f "$given")
  [ -d "$prefix/drive_c/users" ] || { echo "FAIL: no users' folders in $given"; status=1; continue; }
  count=0 bad=0
  for entry in "$prefix"/drive_c/users/*/* "$prefix"/drive_c/users/*/AppData/*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    count=$((count + 1))
    target=$(readlink -f "$entry" || true)
    case "$target/" in
      "$prefix"/*) ;;
      *) echo "FAIL: ${entry#"$prefix"/} leads out of the prefix, to ${target:-nowhere}"; bad=1 ;;
    esac
  done
  [ "$bad" -ne 0 ] || echo "$count shell folders of $prefix, all inside it"
  [ "$bad" -eq 0 ] || status=1
done
exit "$status"

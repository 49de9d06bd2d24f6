#!/usr/bin/env bash
# Checks that the tests' Wine prefix ($WINEPREFIX) keeps its users' shell
# folders (Desktop, Documents, AppData's folders, ...) inside itself: none may
# lead to the machine's home folder or anywhere else outside the prefix, so
# that no test reads what the machine holds or writes there.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the prefix}"
prefix=$(readlink -f "$WINEPREFIX")
[ -d "$prefix/drive_c/users" ] || { echo "no users' folders in $prefix"; exit 1; }
status=0 count=0
for entry in "$prefix"/drive_c/users/*/* "$prefix"/drive_c/users/*/AppData/*; do
  [ -e "$entry" ] || [ -L "$entry" ] || continue
  count=$((count + 1))
  target=$(readlink -f "$entry" || true)
  case "$target/" in
    "$prefix"/*) ;;
    *) echo "FAIL: ${entry#"$prefix"/} leads out of the prefix, to ${target:-nowhere}"; status=1 ;;
  esac
done
[ "$status" -ne 0 ] || echo "$count shell folders of $prefix, all inside it"
exit "$status"

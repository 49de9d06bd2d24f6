#!/usr/bin/env bash
# Reads the telephones databases the settings window's tests left behind
# with Debian's mdb-export, an independent reader of Access files, and
# compares each table "telefones" with the rows the test expects (any
# order). Usage: check-mdb-export.sh FOLDER NAME... (FOLDER/NAME.mdb and
# FOLDER/NAME.csv for each NAME).
set -uo pipefail
folder=${1:?results folder}
shift
[ $# -gt 0 ] || { echo "no result names given" >&2; exit 2; }
command -v mdb-export >/dev/null || { echo "mdb-export missing (apt-get install mdbtools)" >&2; exit 1; }
status=0
for name in "$@"; do
  mdb="$folder/$name.mdb" expected="$folder/$name.csv"
  if [ ! -f "$mdb" ] || [ ! -f "$expected" ]; then
    echo "$name: no result left by the Wine test ($mdb, $expected)"
    status=1
    continue
  fi
  if ! actual=$(mdb-export "$mdb" telefones 2>&1); then
    echo "$name: mdb-export failed: $actual"
    status=1
    continue
  fi
  # The header first, then the rows sorted: storage order is the file's own.
  # (read takes exactly one line from a pipe; head could take more.)
  sorted() { IFS= read -r header; printf '%s\n' "$header"; LC_ALL=C sort; }
  if diff <(printf '%s\n' "$actual" | sorted) <(sorted <"$expected") >/dev/null; then
    echo "$name: $(($(printf '%s\n' "$actual" | wc -l) - 1)) rows as expected"
  else
    echo "$name: mdb-export differs from the expected rows:"
    diff <(printf '%s\n' "$actual" | sorted) <(sorted <"$expected")
    status=1
  fi
done
exit "$status"

#!/usr/bin/env bash
# Checks that the test fixtures' folder (the Access files that the build
# finds as ../shared/fixtures/mdb beside the clone, or JET_FIXTURE_DIR) is
# there before something that needs them runs:
#   need-fixtures.sh FOLDER WHAT [COMMAND ARGS...]
# When it is missing, says so in one line naming the folder and WHAT needs
# it, and fails; otherwise runs COMMAND in its place (or just succeeds).
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 FOLDER WHAT [COMMAND ARGS...]" >&2; exit 2; }
folder=$1 what=$2
shift 2
if [ ! -d "$folder" ]; then
  echo "test fixtures folder missing: $folder (needed by $what; put the fixtures there or configure with -DJET_FIXTURE_DIR=<folder>)" >&2
  exit 1
fi
[ $# -eq 0 ] || exec "$@"

#!/usr/bin/env bash
# Every case the 32-bit virtual machine's run names is a case of its test
# program: each pattern of a suite's VM filter (gtest's * and ?) matches at
# least one test the program lists. Arguments: PROGRAM=PATTERN[:PATTERN...]
# for each suite with VM cases; run under Wine's environment (WINEPREFIX and
# the rest). Each program is asked once.
set -uo pipefail
declare -A listed
failed=0
checked=0
for entry in "$@"; do
  program=${entry%%=*}
  if [ -z "${listed[$program]+set}" ]; then
    # "Suite." lines, then "  Test" lines under each: "Suite.Test" a line.
    listed[$program]=$(wine "$program" --gtest_list_tests 2>&1 | tr -d '\r' | awk '
      /^[^ ]/ { suite = $1; next }
      /^  [^ ]/ { print suite $1 }')
  fi
  IFS=: read -r -a patterns <<<"${entry#*=}"
  for pattern in "${patterns[@]}"; do
    found=0
    while read -r name; do
      # shellcheck disable=SC2053  # the pattern is a glob on purpose
      if [[ $name == $pattern ]]; then found=1; break; fi
    done <<<"${listed[$program]}"
    if [ $found -eq 0 ]; then
      echo "${program##*/}: the VM case \"$pattern\" names no test"
      failed=1
    fi
    checked=$((checked + 1))
  done
done
[ $failed -eq 0 ] && echo "$checked VM cases, each naming a test"
exit $failed

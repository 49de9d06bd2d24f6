#!/usr/bin/env bash
# Every case the 32-bit virtual machine's run names is a case of its test
# program: each pattern of a suite's VM filter selects at least one test.
# Arguments: PROGRAM=PATTERN[:PATTERN...] for each suite with VM cases; run
# under Wine's environment (WINEPREFIX and the rest).
set -uo pipefail
failed=0
checked=0
for entry in "$@"; do
  program=${entry%%=*}
  IFS=: read -r -a patterns <<<"${entry#*=}"
  for pattern in "${patterns[@]}"; do
    listed=$(wine "$program" --gtest_list_tests "--gtest_filter=$pattern" 2>&1 | tr -d '\r')
    if ! grep -q '^  [^ ]' <<<"$listed"; then
      echo "${program##*/}: the VM case \"$pattern\" names no test"
      failed=1
    fi
    checked=$((checked + 1))
  done
done
[ $failed -eq 0 ] && echo "$checked VM cases, each naming a test"
exit $failed

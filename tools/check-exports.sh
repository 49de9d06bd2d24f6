#!/usr/bin/env bash
# The handset library's export table, as a host sees it: exactly twelve
# functions, each under its undecorated name and its ordinal, and no entry in
# the empty slots.
set -euo pipefail
objdump=$1
dll=$2
expected='1 StartDeviceDetectionProc
2 CloseDevice
3 HandleUsbDeviceChange
8 SetHandfree
10 LCDSetSize
11 LCDBklightOn
12 LCDInvert
13 LCDContrast
14 LCDGetDC
15 LCDUpdateArea
20 SLCDCommand
21 SLCDData'
dump=$("$objdump" -p "$dll")
base=$(sed -n "s/.*Ordinal Base[[:space:]]*\([0-9][0-9]*\).*/\1/p" <<<"$dump" | head -1)
# "[   0] Name" lines of the name table carry the ordinal less the base.
named=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" |
  sed -n 's/^[[:space:]]*\[[[:space:]]*\([0-9]*\)\] \(.*\)$/\1 \2/p' |
  while read -r index name; do echo "$((index + base)) $name"; done | sort -n)
# Slots of the address table that hold a function.
slots=$(sed -n '/^Export Address Table -- Ordinal Base/,/^$/p' <<<"$dump" |
  sed -n 's/.*+base\[[[:space:]]*\([0-9]*\)\].*/\1/p' | sort -n | tr '\n' ' ')
status=0
if [ "$named" != "$expected" ]; then
  echo "$(basename "$dll"): exported names and ordinals differ:" >&2
  diff <(echo "$expected") <(echo "$named") >&2 || true
  status=1
fi
if [ "$slots" != "1 2 3 8 10 11 12 13 14 15 20 21 " ]; then
  echo "$(basename "$dll"): functions in the address table at ordinals: $slots" >&2
  status=1
fi
if grep -q '@' <<<"$named"; then
  echo "$(basename "$dll"): decorated export names" >&2
  status=1
fi
[ $status -eq 0 ] && echo "$(basename "$dll"): twelve exports at their ordinals, base $base"
exit $status

#!/usr/bin/env bash
# A host built with the SDK imports usbfone.dll by the exports' plain names
# (a 32-bit host calls them with their stdcall decoration; the import
# libraries must take it off). Checks each program given against the names
# the SDK's sample calls.
set -euo pipefail
objdump=$1
shift
expected='CloseDevice
HandleUsbDeviceChange
LCDBklightOn
LCDGetDC
LCDUpdateArea
StartDeviceDetectionProc'
status=0
for program in "$@"; do
  names=$("$objdump" -p "$program" |
    sed -n '/DLL Name: usbfone.dll/,/^$/p' |
    sed -n 's/^[[:space:]]*[0-9a-f]\{1,\}[[:space:]]\{1,\}[0-9]\{1,\}[[:space:]]\{1,\}\([^[:space:]]\{1,\}\).*/\1/p' | sort)
  if [ "$names" != "$expected" ]; then
    echo "$program: imports from usbfone.dll differ:" >&2
    diff <(echo "$expected") <(echo "$names") >&2 || true
    status=1
  else
    echo "$program: usbfone.dll by name: $(tr '\n' ' ' <<<"$names")"
  fi
done
exit $status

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
# In the 32-bit library every function removes its own arguments (stdcall):
# its first return pops 4 bytes per argument.
if [[ $objdump == i686-* ]]; then
  declare -A pops=([1]=0x30 [2]= [3]=0x8 [8]=0x4 [10]=0x8 [11]=0x4 [12]=0x4
                   [13]=0x4 [14]= [15]=0x10 [20]=0x4 [21]=0xc)
  image_base=$(awk '/^ImageBase/ {print $2}' <<<"$dump")
  while read -r ordinal rva; do
    address=$((0x$image_base + 0x$rva))
    # grep stops reading at the first return; objdump's broken pipe is fine.
    ret=$(set +o pipefail; "$objdump" -d --no-show-raw-insn --start-address=$address \
            --stop-address=$((address + 4096)) "$dll" |
          grep -m1 -E '[[:space:]]ret[[:space:]]*' | sed -E 's/.*ret[[:space:]]*//')
    want=${pops[$ordinal]:+\$${pops[$ordinal]}}
    if [ "$ret" != "$want" ]; then
      echo "$(basename "$dll"): ordinal $ordinal returns with 'ret $ret', expected 'ret $want'" >&2
      status=1
    fi
  done < <(sed -n '/^Export Address Table -- Ordinal Base/,/^$/p' <<<"$dump" |
           sed -n 's/.*+base\[[[:space:]]*\([0-9]*\)\] \([0-9a-f]*\) Export RVA.*/\1 \2/p')
fi
[ $status -eq 0 ] && echo "$(basename "$dll"): twelve exports at their ordinals, base $base"
exit $status

#!/usr/bin/env bash
# tools/check-pascal-unit.py: the SDK's own files agree; copies with one
# disagreement planted each fail, naming it.
# usage: check_pascal_unit_test.sh CHECK SOURCE_DIR
set -euo pipefail
check=$1
src=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0

# Runs the check on the copies in $dir/case; expects `status` and a line
# matching `pattern` in its output.
expect() {  # name status pattern
  local output status=0
  output=$("$check" "$dir/case/usbfone.h" "$dir/case/Usbfone.pas" "$dir/case/UsbfoneDyn.pas" \
    "$dir/case/handset_pipe.h" 2>&1) || status=$?
  if [ "$status" -ne "$2" ] || ! grep -q -- "$3" <<<"$output"; then
    echo "FAIL $1: status $status, expected $2 and a line matching '$3'; it said:"
    sed 's/^/  /' <<<"$output"
    failures=$((failures + 1))
  else
    echo "ok   $1: $(grep -m1 -- "$3" <<<"$output")"
  fi
}

# Fresh copies of the real files, then one sed on one of them.
plant() {  # file sed-expression
  rm -rf "$dir/case" && mkdir -p "$dir/case"
  cp "$src/sdk/usbfone.h" "$src/sdk/pascal/Usbfone.pas" "$src/sdk/pascal/UsbfoneDyn.pas" \
    "$src/usbfone/handset_pipe.h" "$dir/case/"
  [ $# -eq 0 ] && return 0
  cp "$dir/case/$1" "$dir/case/$1.orig"
  sed -i "$2" "$dir/case/$1"
  if cmp -s "$dir/case/$1" "$dir/case/$1.orig"; then
    echo "FAIL the planted change '$2' left $1 as it was"
    failures=$((failures + 1))
  fi
}

plant
expect "the SDK's files" 0 "agree"

plant Usbfone.pas "s/index 14 /index 16 /"
expect "a wrong ordinal" 1 "LCDGetDC has index 16, usbfone.h ordinal 14"
plant Usbfone.pas "s/name 'LCDGetDC'/name 'LCDGetDc'/"
expect "a wrong import name" 1 "LCDGetDC imports the name 'LCDGetDc'"
plant Usbfone.pas "s/USBFONE_LCD_PAGE_HEIGHT = 8;/USBFONE_LCD_PAGE_HEIGHT = 9;/"
expect "a changed constant" 1 "USBFONE_LCD_PAGE_HEIGHT = 9, usbfone.h 8"
plant Usbfone.pas "s/USBFONE_MSG_KEY_UP = \$8000 + 4;/USBFONE_MSG_KEY_UP = \$8000 + 5;/"
expect "a changed message number" 1 "USBFONE_MSG_KEY_UP = \$8000 + 5, usbfone.h 32772"
plant usbfone.h "s/#define USBFONE_DEFAULT_PRODUCT_ID 0x8201/#define USBFONE_DEFAULT_PRODUCT_ID 0x8202/"
expect "a constant changed in the header" 1 "USBFONE_DEFAULT_PRODUCT_ID = \$8201, usbfone.h 33282"
plant Usbfone.pas "s/procedure LCDUpdateArea(X, Y, Width, Height: Integer)/procedure LCDUpdateArea(X, Y, Width: Integer)/"
expect "a parameter fewer" 1 "LCDUpdateArea takes 3 parameters, usbfone.h 4"
plant Usbfone.pas "/^function SLCDCommand/,/USBFONE_BY_ORDINAL/d"
expect "a missing export" 1 "the export SLCDCommand is missing"
plant Usbfone.pas "s/function CloseDevice: Integer; stdcall;/function CloseDevice: Integer; cdecl;/"
expect "another calling convention" 1 "CloseDevice is cdecl, not stdcall"
plant Usbfone.pas "s/USBFONE_HANDSET_ENV = 'USBFONE_HANDSET';/USBFONE_HANDSET_ENV = 'USBFONE_VIRTUAL';/"
expect "a wrong environment name" 1 "USBFONE_HANDSET_ENV = 'USBFONE_VIRTUAL', the library reads 'USBFONE_HANDSET'"
plant UsbfoneDyn.pas "s/Bind(Path, 'LCDInvert', 12)/Bind(Path, 'LCDInvert', 21)/"
expect "a wrong ordinal in the loader" 1 "LCDInvert is bound to 'LCDInvert' ordinal 21, usbfone.h ordinal 12"
plant UsbfoneDyn.pas "s/TSLCDData = function(Address, Count: UINT; Data: PByte)/TSLCDData = function(Address: UINT; Data: PByte)/"
expect "a parameter fewer in the loader's type" 1 "TSLCDData takes 2 parameters, usbfone.h 3"
plant UsbfoneDyn.pas "/@LCDGetDC := Bind/d"
expect "an export the loader never binds" 1 "LCDGetDC is bound 0 times"

echo "$((13 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]

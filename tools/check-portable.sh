#!/usr/bin/env bash
# The portable pieces build natively too: none of the files given (the
# sources and headers of the portable library) may include a Windows header.
set -euo pipefail
if grep -n -i -E '#[[:space:]]*include[[:space:]]*[<"](windows|win[a-z0-9_]*|shellapi|shlwapi|commctrl|hidsdi|hidpi|setupapi|objbase)\.h[>"]' "$@"; then
  echo "a portable file includes a Windows header" >&2
  exit 1
fi
echo "$# portable files, none includes a Windows header"

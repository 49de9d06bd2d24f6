#!/usr/bin/env bash
# The portable pieces build natively too: none of the files given (the
# sources and headers of the portable library) may include a Windows header.
# With --list first: prints the files given that include one, and nothing
# else (for tools/check-layout.sh, which follows the project's own headers).
set -euo pipefail
windows_header='#[[:space:]]*include[[:space:]]*[<"](windows|win[a-z0-9_]*|shellapi|shlwapi|commctrl|hidsdi|hidpi|setupapi|objbase)\.h[>"]'
if [ "${1:-}" = --list ]; then
  shift
  [ $# -eq 0 ] || grep -l -i -E "$windows_header" "$@" || true
  exit 0
fi
if grep -n -i -E "$windows_header" "$@"; then
  echo "a portable file includes a Windows header" >&2
  exit 1
fi
echo "$# portable files, none includes a Windows header"

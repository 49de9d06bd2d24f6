#!/usr/bin/env bash
# Measures usbfone.dll's display transfer: the native benchmark of the
# transfer's own work (no sanitizers), then the real 64-bit library under
# Wine with a simulated handset that accepts reports at once; during its idle
# phase the wake-ups of the library's named threads are counted from Linux
# (voluntary context switches). Needs a build by tools/build.sh first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$root/build-bench" -G Ninja -DSANITIZE=OFF -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$root/build-bench" --target usbfone_bench >/dev/null
"$root/build-bench/usbfone_bench"

log=$(mktemp)
trap 'rm -f "$log"' EXIT
WINEPREFIX="$root/build/wineprefix" WINEDEBUG=-all LANG=C.UTF-8 \
WINEDLLOVERRIDES="mscoree,mshtml=;hid,setupapi=n,b" \
  xvfb-run -a wine "$root/build/win64/tests/usbfone/usbfone_bench.exe" \
  "Z:${root//\//\\}\\dist\\win64" >"$log" 2>&1 &
bench=$!

switches() {  # "task name count" for each named thread of the library
  for task in /proc/$1/task/*; do
    name=$(cat "$task/comm" 2>/dev/null) || continue
    case $name in "usbfone "*)
      echo "${task##*/} ${name// /_} $(awk '/^voluntary_ctxt_switches/ {print $2}' "$task/status")";;
    esac
  done
}
until grep -q "idle for 10 s" "$log" 2>/dev/null || ! kill -0 $bench 2>/dev/null; do sleep 0.2; done
pid=$(pgrep -f usbfone_bench.exe | tail -1 || true)
if [ -n "$pid" ]; then
  first=$(switches "$pid")
  sleep 9
  second=$(switches "$pid")
fi
wait $bench || true
grep -v "^idle" "$log" | grep -v "X connection"
if [ -n "${first:-}" ]; then
  join <(sort <<<"$first") <(sort <<<"$second") 2>/dev/null |
    awk '{printf "idle, handset open: thread %s woke %.1f times per second\n", $2, ($5 - $3) / 9}' ||
    true
fi

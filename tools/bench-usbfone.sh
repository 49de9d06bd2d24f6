#!/usr/bin/env bash
# Measures usbfone.dll's display transfer: the native benchmark of the
# transfer's own work (no sanitizers), then the real 64-bit library under
# Wine with a simulated handset that accepts reports at once; during its idle
# phases (handset open, then no handset) the wake-ups of the library's named
# threads are counted from Linux (voluntary context switches, which under
# Wine also count the waits for the server's replies). Needs a build by
# tools/build.sh first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$root/build-bench" -G Ninja -DSANITIZE=OFF -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$root/build-bench" --target usbfone_lcd_bench >/dev/null
"$root/build-bench/usbfone_lcd_bench"

log=$(mktemp)
trap 'rm -f "$log" "$log.idle"' EXIT
WINEPREFIX="$root/build/wineprefix" WINEDEBUG=-all LANG=C.UTF-8 \
WINEDLLOVERRIDES="mscoree,mshtml=;hid,setupapi=n,b" \
  xvfb-run -a wine "$root/build/win64/tests/usbfone/usbfone_wine_bench.exe" \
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
# Counts the named threads' switches over `seconds` once the benchmark
# printed `marker`; the device thread's are also shown second by second.
measure() {  # marker seconds label
  until grep -q "$1" "$log" 2>/dev/null || ! kill -0 $bench 2>/dev/null; do sleep 0.1; done
  local pid first second series="" now before after t0 t1
  pid=$(pgrep -f usbfone_wine_bench.exe | tail -1 || true)
  [ -n "$pid" ] || return 0
  t0=$(date +%s.%N)
  first=$(switches "$pid")
  before=$(awk '$2 == "usbfone_device" {print $3}' <<<"$first")
  for ((i = 0; i < $2; i++)); do
    sleep 1
    now=$(switches "$pid")
    after=$(awk '$2 == "usbfone_device" {print $3}' <<<"$now")
    [ -n "$before" ] && [ -n "$after" ] && series+=" $((after - before))"
    before=$after
  done
  second=$now
  t1=$(date +%s.%N)
  join <(sort <<<"$first") <(sort <<<"$second") 2>/dev/null |
    awk -v t0="$t0" -v t1="$t1" -v l="$3" \
      '{printf "idle, %s: thread %s woke %.2f times per second\n", l, $2, ($5 - $3) / (t1 - t0)}' \
      >>"$log.idle" ||
    true
  echo "idle, $3: device thread's switches second by second:$series" >>"$log.idle"
}
measure "idle for 10 s" 9 "handset open"
measure "idle with no handset" 10 "no handset"
wait $bench || true
grep -v "^idle" "$log" | grep -v "X connection"
cat "$log.idle" 2>/dev/null || true

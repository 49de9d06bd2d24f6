#!/usr/bin/env bash
# The test command: installs what is needed, builds everything and runs every
# test: native ones, the Windows ones under wine64 on a virtual display, and
# the 32-bit Windows ones against dist/win32 in a Debian root of their own
# (tools/win32-root.sh: a chroot where the kernel runs 32-bit code, else a
# virtual machine). TALVANE_WIN32=off leaves the 32-bit ones out.
# The last line it prints is the summary: "N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
started=$(date +%s)
"$root/tools/install-deps.sh" || exit 1
"$root/tools/build.sh" || { echo "0 passed, 1 failed (build)"; exit 1; }
log="$root/build/ctest.log"
cat "$root/build/win32-tests.txt"
# However the run ends, no 32-bit session (VM, display, wineserver) outlives it.
trap '"$root/tools/win32-root.sh" stop "$root/build" >/dev/null 2>&1 || true' EXIT
# One at a time: the Wine tests' timings are their own, with no other test
# taking the two cores beside them.
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$root/build" --output-on-failure 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
echo "test command took $(( $(date +%s) - started )) s"
if line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1); then
  failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
  echo "$((total - failed)) passed, $failed failed"
else
  echo "0 passed, 1 failed (no test ran)"
  status=1
fi
exit "$status"

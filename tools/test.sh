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
# The 32-bit root and its images (minutes, made once and kept) are made
# beside the build and the 64-bit tests, which leave the cores idle much of
# the time; the 32-bit session's start waits for them.
prepare=
prepare_log=$root/build/win32-prepare.log
stop_prepare() {
  [ -n "$prepare" ] || return 0
  kill -- -"$prepare" 2>/dev/null
  local qemu=$root/build/win32-prepare/qemu.pid
  [ -f "$qemu" ] && kill "$(cat "$qemu")" 2>/dev/null
  prepare=
}
# However the run ends, no 32-bit session (VM, display, wineserver) outlives it.
trap 'stop_prepare; "$root/tools/win32-root.sh" stop "$root/build" >/dev/null 2>&1 || true' EXIT
"$root/tools/build.sh" configure || { echo "0 passed, 1 failed (configure)"; exit 1; }
if [ "${TALVANE_WIN32:-on}" != off ]; then
  setsid nice -n 10 "$root/tools/win32-root.sh" prepare "$root/build" </dev/null >"$prepare_log" 2>&1 &
  prepare=$!
  echo "== making the 32-bit root and images beside the build: $prepare_log"
fi
"$root/tools/build.sh" || { echo "0 passed, 1 failed (build)"; exit 1; }
echo "== built in $(( $(date +%s) - started )) s from the start"
log="$root/build/ctest.log"
cat "$root/build/win32-tests.txt"
# One at a time, the Wine tests' timings their own; where the 32-bit tests
# run in the chroot, one of them beside each 64-bit one (the build says).
jobs=$(cat "$root/build/test-jobs.txt" 2>/dev/null || echo 1)
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$root/build" --output-on-failure -j"$jobs" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
if [ -n "$prepare" ]; then
  wait "$prepare" 2>/dev/null || true
  prepare=
  sed 's/^/(32-bit root) /' "$prepare_log"
fi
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

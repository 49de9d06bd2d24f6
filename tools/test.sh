#!/usr/bin/env bash
# The test command: installs what is needed, builds everything and runs every
# test: native ones, the Windows ones under wine64 (side by side, each suite
# on a Wine slot of its own), and the 32-bit Windows ones against dist/win32
# in a Debian root of their own (tools/win32-root.sh: a chroot where the
# kernel runs 32-bit code, else a virtual machine), beside the 64-bit ones.
# TALVANE_WIN32=off leaves the 32-bit ones out.
#
#   tools/test.sh                 everything
#   tools/test.sh -R REGEX        only the tests whose names match (ctest's
#                                 -R, with the sessions and servers they need)
#
# The last line it prints is the summary: "N passed, N failed". The parts'
# times go to build/test-command.txt (name=value lines).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
select=()
while [ $# -gt 0 ]; do
  case "$1" in
    -R) select=(-R "${2:?-R needs a pattern}"); shift 2 ;;
    *) echo "usage: $0 [-R REGEX]" >&2; exit 2 ;;
  esac
done
started=$(date +%s)
"$root/tools/install-deps.sh" || exit 1
installed=$(date +%s)
openssl=cached
for arch in i686 x86_64; do
  "$root/tools/build-openssl.sh" "$arch" --cached || openssl=built
done
win32_root=cached
[ -f "$("$root/tools/win32-root.sh" path)/.talvane-win32-root" ] || win32_root=made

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
# However the run ends, no session (VM, displays, wineservers) outlives it.
trap 'stop_prepare; "$root/tools/win32-root.sh" stop "$root/build" >/dev/null 2>&1 || true
      [ -f "$root/build/wine-slots.txt" ] &&
        TALVANE_WINE_PREFIX=$root/build/wineprefix TALVANE_WINE_SLOTS=$(cat "$root/build/wine-slots.txt") \
        "$root/tools/wine-session.sh" stop >/dev/null 2>&1 || true' EXIT
"$root/tools/build.sh" configure ||
  { echo "0 passed, 1 failed (configure)"; exit 1; }
# A selection without 32-bit tests needs no 32-bit root.
need_win32=1
[ "${TALVANE_WIN32:-on}" != off ] || need_win32=0
if [ ${#select[@]} -gt 0 ] &&
   ! ctest --test-dir "$root/build" -N "${select[@]}" | grep -q ': win32_'; then
  need_win32=0
fi
if [ "$need_win32" = 1 ]; then
  setsid nice -n 10 "$root/tools/win32-root.sh" prepare "$root/build" </dev/null >"$prepare_log" 2>&1 &
  prepare=$!
  echo "== making the 32-bit root and images beside the build: $prepare_log"
fi
"$root/tools/build.sh" || { echo "0 passed, 1 failed (build)"; exit 1; }
built=$(date +%s)
echo "== built in $((built - started)) s from the start"
log="$root/build/ctest.log"
cat "$root/build/win32-tests.txt"
# Each 64-bit suite on a Wine slot of its own, the 32-bit lane beside them
# (cmake/wine-tests.cmake says how many).
jobs=$(cat "$root/build/test-jobs.txt" 2>/dev/null || echo 1)
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$root/build" --output-on-failure -j"$jobs" \
    --resource-spec-file "$root/build/wine-resources.json" "${select[@]}" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
if [ -n "$prepare" ]; then
  wait "$prepare" 2>/dev/null || true
  prepare=
  sed 's/^/(32-bit root) /' "$prepare_log"
fi
finished=$(date +%s)
cat >"$root/build/test-command.txt" <<EOF
total_s=$((finished - started))
packages_s=$((installed - started))
build_s=$((built - installed))
tests_s=$((finished - built))
openssl=$openssl
root=$([ "$need_win32" = 1 ] && echo "$win32_root" || echo none)
EOF
echo "test command took $((finished - started)) s (packages $((installed - started)) s, build $((built - installed)) s, tests $((finished - built)) s)"
# Which entry, which case and what it waited for, together at the end (the
# entries' whole output is above, each after its own line).
if grep -qE '^\s*[0-9]+ - .*\((Failed|Timeout|Not Run|SEGFAULT|Exception)' "$log"; then
  echo "== what failed:"
  grep -E '^\s*[0-9]+ - .*\((Failed|Timeout|Not Run|SEGFAULT|Exception)' "$log"
  grep -E -A4 ': Failure$' "$log" | head -80
  grep -E '^\[  FAILED  \] [A-Za-z_0-9]+\.[A-Za-z_0-9/]+ \(' "$log"
fi
if line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1); then
  failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
  echo "$((total - failed)) passed, $failed failed"
else
  echo "0 passed, 1 failed (no test ran)"
  status=1
fi
exit "$status"

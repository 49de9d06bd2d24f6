#!/usr/bin/env bash
# Builds everything in build/: native unit tests (clang, ASan/UBSan, fuzzers),
# the 32-bit deliverables in dist/win32 and their 64-bit twins in dist/win64.
# "build.sh configure" only configures (and so decides the 32-bit tests' way).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Compilations are kept with the machine's other caches (ccache), so that a
# new clone builds in a fraction of the time; paths inside the clone are
# taken relative to it, so a clone in any folder shares them.
launcher=()
if command -v ccache >/dev/null; then
  cache=${TALVANE_CACHE:-${XDG_CACHE_HOME:-${HOME:-/var/tmp}/.cache}/talvane}
  export CCACHE_DIR=${CCACHE_DIR:-$cache/ccache} CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=true
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$root/build" -G Ninja "${launcher[@]}" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DWIN32_TESTS="$([ "${TALVANE_WIN32:-on}" = off ] && echo OFF || echo ON)" \
  -DWIN32_TESTS_VM="$([ "${TALVANE_WIN32_VM:-0}" = 1 ] && echo ON || echo OFF)" \
  ${TALVANE_WINE_SLOTS:+-DWINE_SLOTS="$TALVANE_WINE_SLOTS"} >/dev/null
[ "${1:-}" = configure ] && exit 0
# OpenSSL's two targets, when not cached yet, side by side from the start
# (the two sub-builds take their turns on the console); each sub-build then
# takes its DLLs from the cache, or waits on its lock for them.
openssl=()
for arch in i686 x86_64; do
  "$root/tools/build-openssl.sh" "$arch" --cached && continue
  nice -n 5 "$root/tools/build-openssl.sh" "$arch" "$root/build/openssl-$arch" \
    >"$root/build/openssl-$arch.log" 2>&1 &
  openssl+=($!)
done
status=0
cmake --build "$root/build" || status=$?
for job in "${openssl[@]}"; do wait "$job" || true; done
exit "$status"

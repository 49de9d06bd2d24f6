#!/usr/bin/env bash
# Builds everything in build/: native unit tests (clang, ASan/UBSan, fuzzers),
# the 32-bit deliverables in dist/win32 and their 64-bit twins in dist/win64.
# "build.sh configure" only configures (and so decides the 32-bit tests' way).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$root/build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DWIN32_TESTS="$([ "${TALVANE_WIN32:-on}" = off ] && echo OFF || echo ON)" \
  -DWIN32_TESTS_VM="$([ "${TALVANE_WIN32_VM:-0}" = 1 ] && echo ON || echo OFF)" >/dev/null
[ "${1:-}" = configure ] && exit 0
cmake --build "$root/build"

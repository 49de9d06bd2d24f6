#!/usr/bin/env bash
# Installs, with apt-get, everything the build, the tests and the demo need
# on Debian 12: CMake and Ninja, clang with its sanitizer and fuzzer
# runtimes, GoogleTest sources, both MinGW-w64 cross compilers (posix thread
# model), 64-bit Wine, Xvfb, and netpbm to turn screenshots into PNG. Never wine32: this kernel runs no 32-bit code.
set -euo pipefail
packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev googletest
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  wine wine64 xvfb xauth netpbm
)
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "== installing with apt-get: ${packages[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q >/dev/null
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${packages[@]}" >/dev/null
echo "== packages ready"

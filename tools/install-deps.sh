#!/usr/bin/env bash
# Installs, with apt-get, everything the build, the tests and the demo need
# on Debian 12: CMake and Ninja, clang with its sanitizer and fuzzer
# runtimes, GoogleTest sources, both MinGW-w64 cross compilers (posix thread
# model), 64-bit Wine, Xvfb, netpbm to turn screenshots into PNG, NSIS for the
# setup program, LLVM's dlltool and lld-link for the SDK's import libraries,
# and debootstrap and QEMU for the 32-bit tests' own Debian root
# (tools/win32-root.sh). Never wine32 on the machine itself: 32-bit Wine lives
# in that root only.
set -euo pipefail
packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev googletest
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  wine wine64 xvfb xauth python3-aiosmtpd openssl make perl dpkg-dev netpbm
  nsis llvm lld mdbtools debootstrap qemu-system-x86
)
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
# OpenSSL for the Windows programs is built from Debian's source package,
# which apt-get only fetches with a deb-src entry.
if ! grep -rqs '^\(Types:.*deb-src\|deb-src \)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "== adding Debian's source entries (deb-src) for the openssl source package"
  "${sudo[@]}" tee /etc/apt/sources.list.d/talvane-deb-src.sources >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
fi
echo "== installing with apt-get: ${packages[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q >/dev/null
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${packages[@]}" >/dev/null
echo "== packages ready"

#!/usr/bin/env bash
# Installs, with apt-get, everything the build, the tests and the demo need
# on Debian 12: CMake and Ninja, clang with its sanitizer and fuzzer
# runtimes, GoogleTest sources, both MinGW-w64 cross compilers (posix thread
# model), 64-bit Wine, Xvfb, netpbm to turn screenshots into PNG, NSIS for the
# setup program, osslsigncode for Authenticode signatures (tools/sign.sh and
# its test), LLVM's dlltool and lld-link for the SDK's import libraries,
# and debootstrap and QEMU for the 32-bit tests' own Debian root
# (tools/win32-root.sh), ccache, which keeps compilations for the next
# clone's build, and Free Pascal's compiler, its fpcmake and its source, from
# which tools/build-fpc.sh builds the Windows RTLs for the SDK's Pascal
# sample. Never wine32 on the machine itself: 32-bit Wine lives in that root
# only.
set -euo pipefail
packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev googletest
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  wine wine64 xvfb xauth python3-aiosmtpd openssl make perl dpkg-dev netpbm
  nsis osslsigncode llvm lld mdbtools debootstrap qemu-system-x86 ccache
  fp-compiler fp-utils fpc-source
)
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
# OpenSSL for the Windows programs is built from Debian's source package,
# which apt-get only fetches with a deb-src entry. When the machine has none,
# its own entries of its release are copied with deb-src as the type.
if ! grep -rqs '^\(Types:.*deb-src\|deb-src \)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$release" ] || { echo "no release name in /etc/os-release" >&2; exit 1; }
  echo "== adding deb-src entries copied from the machine's $release entries"
  added=0
  for format in list sources; do
    entries=$("$(dirname "$0")/deb-src-entries.sh" "$format" /etc/apt "$release")
    [ -n "$entries" ] || continue
    "${sudo[@]}" tee "/etc/apt/sources.list.d/talvane-deb-src.$format" <<<"$entries" >/dev/null
    added=1
  done
  [ "$added" -eq 1 ] || { echo "no deb entry of $release in /etc/apt" >&2; exit 1; }
fi
# What is installed already is not asked for again: apt-get's update alone
# takes longer than a cached build.
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' ||
    missing+=("$package")
done
# Entries added just now need apt-get update, for OpenSSL's source.
if [ ${#missing[@]} -eq 0 ] && [ "${added:-0}" -eq 0 ]; then
  echo "== packages ready (all installed)"
  exit 0
fi
echo "== installing with apt-get: ${missing[*]:-(sources only)}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q >/dev/null
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
echo "== packages ready"

#!/usr/bin/env bash
# Builds OpenSSL's libcrypto and libssl DLLs for one MinGW target from
# Debian's openssl source package and copies them into a folder beside the
# programs. The result is cached outside the clone, so that later builds on
# the same machine skip the build (a few minutes per target).
#
# The 32-bit DLLs are built for Windows XP (_WIN32_WINNT 0x0501): OpenSSL's
# threads then use critical sections instead of the slim reader/writer locks
# that XP's kernel32 lacks. Such a build's cache folder carries that flavour
# in its name, so it never takes the place of a build with other options.
# The 64-bit DLLs need Vista or later, as the 64-bit programs do.
#
# usage: build-openssl.sh i686|x86_64 DEST_FOLDER
#        build-openssl.sh i686|x86_64 --cached   (exit status: built before?)
set -euo pipefail
arch=$1
dest=$2
case "$arch" in
  i686) target=mingw; triple=i686-w64-mingw32; options=(-D_WIN32_WINNT=0x0501); flavour=-winxp ;;
  x86_64) target=mingw64; triple=x86_64-w64-mingw32; options=(); flavour= ;;
  *) echo "unknown target $arch" >&2; exit 2 ;;
esac
cache=${TALVANE_CACHE:-${XDG_CACHE_HOME:-${HOME:-/var/tmp}/.cache}/talvane}
mkdir -p "$cache/openssl-src"

# The source: the upstream tarball of Debian's package. Debian's own patch
# set is not needed here; its download may fail without harm.
shopt -s nullglob
tarballs=("$cache"/openssl-src/openssl_*.orig.tar.gz)
if [ ${#tarballs[@]} -eq 0 ] && [ "$dest" != --cached ]; then
  # Both targets' builds may start at once: one download.
  (flock 8
   cd "$cache/openssl-src"
   compgen -G 'openssl_*.orig.tar.gz' >/dev/null ||
     apt-get source --download-only -q openssl >/dev/null 2>&1 || true) 8>"$cache/openssl-src.lock"
  tarballs=("$cache"/openssl-src/openssl_*.orig.tar.gz)
fi
if [ ${#tarballs[@]} -eq 0 ]; then
  [ "$dest" != --cached ] || exit 1
  echo "no openssl source: apt-get source openssl needs a deb-src entry" >&2
  exit 1
fi
tarball=${tarballs[-1]}
version=$(basename "$tarball" | sed -E 's/openssl_(.*)\.orig\.tar\.gz/\1/')

# What the test e-mail needs: libssl and libcrypto as DLLs for a TLS client
# (TLS 1.0 to 1.3 as OpenSSL's defaults allow them, with the algorithms of
# their cipher suites and certificates). Left out: tests, apps, engines and
# loadable modules, the legacy provider, assembler (one build for every
# processor), and every algorithm or protocol no TLS client connection uses
# (docs/decisions.md lists them).
features=(
  no-tests no-engine no-module no-legacy no-asm
  no-aria no-bf no-blake2 no-camellia no-cast no-cmp no-cms no-comp no-ct
  no-des no-dsa no-dtls no-ec2m no-gost no-idea no-md4 no-mdc2 no-ocb
  no-rc2 no-rc4 no-rc5 no-rfc3779 no-rmd160 no-scrypt no-sctp no-seed
  no-siphash no-siv no-sm2 no-sm3 no-sm4 no-srp no-srtp no-ssl3 no-ts
  no-ui-console no-whirlpool
)
# A build with other features or options never takes the place of this one.
key=$(echo "${features[*]} ${options[*]:-}" | sha256sum | cut -c1-8)
out="$cache/openssl-$version-$arch$flavour-$key"

if [ "$dest" = --cached ]; then
  built=("$out"/libssl-3*.dll "$out"/libcrypto-3*.dll)
  [ ${#built[@]} -eq 2 ]
  exit
fi

# One build per target at a time on this machine: a second clone's build
# waits for the first and takes its result.
exec 9>"$out.lock"
flock 9
built=("$out"/libssl-3*.dll "$out"/libcrypto-3*.dll)
if [ ${#built[@]} -ne 2 ]; then
  echo "== building OpenSSL $version for $triple (cached in $out)"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  tar xzf "$tarball" -C "$work"
  cd "$work"/openssl-*
  ./Configure "$target" --cross-compile-prefix="$triple-" shared "${features[@]}" \
    -static-libgcc ${options[@]+"${options[@]}"} >/dev/null
  # Only the two DLLs: the static libraries beside them (build_libs makes
  # both) are compiled from objects of their own and would double the work.
  if ! { make -j"$(nproc)" build_generated &&
         make -j"$(nproc)" $(sed -n 's/^SHLIBS=//p' Makefile); } >"$work/make.log" 2>&1; then
    tail -n 30 "$work/make.log" >&2
    echo "OpenSSL's build for $triple failed" >&2
    exit 1
  fi
  mkdir -p "$out.tmp"
  cp libssl-3*.dll libcrypto-3*.dll "$out.tmp/"
  "$triple-strip" "$out.tmp"/*.dll
  rm -rf "$out" && mv "$out.tmp" "$out"
fi
mkdir -p "$dest"
cp "$out"/libssl-3*.dll "$out"/libcrypto-3*.dll "$dest/"

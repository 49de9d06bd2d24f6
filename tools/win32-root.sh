#!/usr/bin/env bash
# The 32-bit Windows tests' machine: a Debian 12 root (debootstrap, minbase)
# with wine, wine64 and wine32:i386, Xvfb, udev and a kernel, kept outside
# the clone and keyed by a hash of its recipe. The tests run in it as a
# chroot when the kernel runs 32-bit code, or else (and with
# TALVANE_WIN32_VM=1) in the same root booted as a QEMU virtual machine under
# software emulation. Nothing on the machine itself changes: the chroot's
# mounts live in a private mount namespace of each command, i386 is an
# architecture of the root's dpkg only, and the VM writes to throw-away
# overlays of its disk images.
#
#   win32-root.sh ensure          make the root when missing, damaged or half made
#   win32-root.sh way BUILD       print the way the build decided: "chroot"
#                                 where the kernel runs 32-bit code, else "vm"
#                                 (and with TALVANE_WIN32_VM=1)
#   win32-root.sh path            print the root's folder
#   win32-root.sh prepare BUILD   ensure, and in the VM's way also make its
#                                 disk image and Wine prefix image: what a
#                                 session's start would make, made ahead
#   win32-root.sh start BUILD     start the session: Xvfb, a wineserver, a
#                                 win64 prefix with WOW64 (and the VM, its way)
#   win32-root.sh run BUILD CMD…  run CMD in the session (exit status passed on)
#   win32-root.sh stop BUILD      stop the session (and power the VM off)
#
# The variables WINE*, TALVANE_* and LANG of the caller reach CMD; WINEPREFIX
# and DISPLAY are the session's. The parts: tools/win32/root.sh (the root),
# tools/win32/vm.sh (the virtual machine), tools/win32/session.sh (the
# session); tools/win32-vm-init.sh runs inside the VM.
set -euo pipefail

packages=(
  wine wine64 wine32:i386 xvfb xauth
  linux-image-amd64 kmod udev
)
suite=bookworm

here=$(cd "$(dirname "$0")" && pwd)
clone=$(cd "$here/.." && pwd)
shared=$(cd "$clone/.." && pwd)/shared
cache=${TALVANE_CACHE:-${XDG_CACHE_HOME:-${HOME:-/var/tmp}/.cache}/talvane}
marker=.talvane-win32-root

die() { echo "win32-root: $*" >&2; exit 1; }

source "$here/win32/root.sh"
# The root's key: what makes it (packages, suite, the making and mirror
# functions, the VM's first process); the session code and the VM's init in
# the clone may change freely.
key=$( { echo "${packages[*]} $suite"; declare -f mirror_of make_root; } |
  sha256sum | cut -c1-16)
root=$cache/win32-root-$key
source "$here/win32/vm.sh"
source "$here/win32/session.sh"

case "${1:-}" in
  ensure) ensure ;;
  way)
    build=$(cd "${2:?the build folder}" && pwd)
    way
    ;;
  path) echo "$root" ;;
  prepare)
    build=$(mkdir -p "${2:?the build folder}" && cd "$2" && pwd)
    state=$build/win32-prepare
    session_prepare
    ;;
  start | run | stop)
    command=$1
    build=$(cd "${2:?the build folder}" && pwd)
    state=$build/win32-session
    shift 2
    "session_$command" "$@"
    ;;
  *)
    sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
    exit 2
    ;;
esac

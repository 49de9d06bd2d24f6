#!/usr/bin/env bash
# The 32-bit Windows tests' machine: a Debian 12 root (debootstrap, minbase)
# with wine, wine64 and wine32:i386, Xvfb and a kernel, kept outside the clone
# and keyed by a hash of its recipe (package list, making functions, the VM's
# init). The tests run in it as a chroot when the kernel runs 32-bit code, or
# (TALVANE_WIN32_VM=1, or that kernel refusing) in the same root booted as a
# QEMU virtual machine under software emulation (TCG). Nothing on
# the machine itself changes: the mounts live in a private mount namespace of
# each command, and i386 is an architecture of the root's dpkg only.
#
#   win32-root.sh ensure          make the root when missing, damaged or half made
#   win32-root.sh way             print "chroot" or "vm" (TALVANE_WIN32_VM=1: vm)
#   win32-root.sh path            print the root's folder
#   win32-root.sh start BUILD     start the session: Xvfb, a wineserver, a
#                                 win64 prefix with WOW64 (and the VM, its way)
#   win32-root.sh run BUILD CMD…  run CMD in the session (exit status passed on)
#   win32-root.sh stop BUILD      stop the session (and power the VM off)
#
# The variables WINE*, TALVANE_* and LANG of the caller reach CMD; WINEPREFIX
# and DISPLAY are the session's.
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

# The Debian mirror (and its security twin) that the machine's own apt
# sources name, for the suite above.
mirror_of() {  # suite-suffix ("" or "-security")
  local want=$suite$1
  {
    # one-line entries: deb [options] URI suite components
    grep -hsE '^\s*deb\s' /etc/apt/sources.list /etc/apt/sources.list.d/*.list |
      sed -E 's/\[[^]]*\]//' | awk -v s="$want" '$3 == s { print $2 }'
    # deb822 entries
    for file in /etc/apt/sources.list.d/*.sources; do
      [ -f "$file" ] || continue
      awk -v s="$want" '
        function flush() { if (deb && hit && uri != "") print uri; deb = hit = 0; uri = "" }
        /^[ \t]*$/ { flush(); next }
        /^Types:/ { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
        /^URIs:/ { uri = $2 }
        /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == s) hit = 1 }
        END { flush() }' "$file"
    done
  } | head -1
}

# Runs a command inside the root, in a mount namespace of its own holding
# the kernel's file systems, the clone and the test fixtures beside it.
in_root() {  # root command...
  local dir=$1
  shift
  unshare --mount --propagation private -- /bin/bash -c '
    set -e
    dir=$1 clone=$2 shared=$3
    shift 3
    mount --rbind /proc "$dir/proc"
    mount --rbind /sys "$dir/sys"
    mount --rbind /dev "$dir/dev"
    mountpoint -q "$dir/dev/pts" || mount --bind /dev/pts "$dir/dev/pts"
    mkdir -p "$dir$clone"
    mount --bind "$clone" "$dir$clone"
    if [ -d "$shared" ]; then
      mkdir -p "$dir$shared"
      mount --bind "$shared" "$dir$shared"
      mount -o remount,bind,ro "$dir$shared"
    fi
    exec chroot "$dir" "$@"' in_root "$dir" "$clone" "$shared" "$@"
}

# True when the root is whole: made to the end by this recipe, its key files
# there, dpkg with nothing half installed and the Wine packages' files as
# installed. Says what is wrong when it is not.
root_ok() {
  [ -d "$root" ] || return 1
  [ "$(cat "$root/$marker" 2>/dev/null)" = "$key" ] || { echo "== root: never finished" >&2; return 1; }
  local file
  for file in usr/bin/wine usr/bin/Xvfb usr/lib/wine/wine usr/lib/wine/wine64 \
              boot/vmlinuz-* boot/initrd.img-* sbin/talvane-init; do
    compgen -G "$root/$file" >/dev/null || { echo "== root: $file missing" >&2; return 1; }
  done
  local audit
  audit=$(chroot "$root" dpkg --audit 2>&1) || true
  [ -z "$audit" ] || { echo "== root: dpkg --audit: $audit" >&2; return 1; }
  local changed
  changed=$(chroot "$root" dpkg --verify wine wine64 wine32:i386 libwine:amd64 libwine:i386 2>&1) ||
    true
  [ -z "$changed" ] || { echo "== root: changed files: $changed" >&2; return 1; }
}

make_root() {
  local main security work
  main=$(mirror_of "") security=$(mirror_of "-security")
  [ -n "$main" ] || die "no '$suite' entry in the machine's apt sources"
  command -v debootstrap >/dev/null || die "debootstrap is not installed"
  work=$cache/win32-root-$key.part
  rm -rf --one-file-system "$work" "$root"
  mkdir -p "$work"
  echo "== making the 32-bit test root in $root (debootstrap $suite, minbase)"
  # In a mount namespace of its own, like every command in the root: the
  # file systems it mounts in the root go when it ends, however it ends.
  unshare --mount --propagation private -- \
    debootstrap --variant=minbase --arch=amd64 "$suite" "$work" "$main" \
    >"$work.log" 2>&1 || { tail -20 "$work.log" >&2; die "debootstrap failed"; }
  {
    echo "Types: deb"
    echo "URIs: $main"
    echo "Suites: $suite $suite-updates"
    echo "Components: main"
    if [ -n "$security" ]; then
      echo
      echo "Types: deb"
      echo "URIs: $security"
      echo "Suites: $suite-security"
      echo "Components: main"
    fi
  } >"$work/etc/apt/sources.list.d/debian.sources"
  rm -f "$work/etc/apt/sources.list"
  # As the machine's own apt: the mirror may serve dated Release files.
  echo 'Acquire::Check-Valid-Until "false";' >"$work/etc/apt/apt.conf.d/99talvane"
  cp /etc/resolv.conf "$work/etc/resolv.conf" 2>/dev/null || true
  # The kernel's initrd needs just the VM's root disk and its file system.
  mkdir -p "$work/etc/initramfs-tools/conf.d"
  echo 'MODULES=list' >"$work/etc/initramfs-tools/conf.d/talvane"
  printf '%s\n' virtio_pci virtio_blk ext4 >>"$work/etc/initramfs-tools/modules"
  in_root "$work" /bin/sh -c '
    set -e
    export DEBIAN_FRONTEND=noninteractive
    dpkg --add-architecture i386
    apt-get update -q
    apt-get install -y -q --no-install-recommends -o Dpkg::Options::=--force-confold "$@"
    apt-get clean
    rm -rf /var/lib/apt/lists/*' sh "${packages[@]}" >>"$work.log" 2>&1 ||
    { tail -20 "$work.log" >&2; die "installing the packages in the root failed"; }
  # The VM's first process: mounts the clone shared by the host and runs the
  # clone's own init (tools/win32-vm-init.sh), which may then change without
  # making the root again.
  cat >"$work/sbin/talvane-init" <<'INIT'
#!/bin/sh
export PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin
mountpoint -q /proc || mount -t proc proc /proc
mountpoint -q /sys || mount -t sysfs sysfs /sys
mountpoint -q /dev || mount -t devtmpfs devtmpfs /dev
modprobe 9pnet_virtio
modprobe 9p
mkdir -p "$talvane_clone"
if ! mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,cache=mmap clone "$talvane_clone"; then
  echo "talvane-init: no clone share"
  echo o >/proc/sysrq-trigger
  sleep 10
fi
exec /bin/bash "$talvane_clone/tools/win32-vm-init.sh"
INIT
  chmod 755 "$work/sbin/talvane-init"
  echo "$key" >"$work/$marker"
  # Other versions of the root (and their disk images) are of no further use.
  local old
  for old in "$cache"/win32-root-*; do
    case "$old" in "$cache/win32-root-$key"*) ;; *) rm -rf --one-file-system "$old" ;; esac
  done
  rm -f "$root.img" "$root.prefix.tar"
  mv "$work" "$root"
  rm -f "$work.log"
  echo "== 32-bit test root ready: $(du -shx "$root" | cut -f1)"
}

ensure() {
  [ "$(id -u)" -eq 0 ] || die "making and entering the root needs root"
  mkdir -p "$cache"
  exec 9>"$cache/win32-root.lock"
  flock 9
  if root_ok; then
    echo "== 32-bit test root: $root"
  else
    [ -e "$root" ] && echo "== the 32-bit test root is damaged or half made: making it again"
    local started=$SECONDS
    make_root
    echo "== making the root took $((SECONDS - started)) s"
  fi
  exec 9>&-
}

# Can this kernel run 32-bit code? The root's own 32-bit loader answers.
way() {
  if [ "${TALVANE_WIN32_VM:-0}" = 1 ]; then
    echo vm
  elif chroot "$root" /lib/ld-linux.so.2 --version >/dev/null 2>&1; then
    echo chroot
  else
    echo vm
  fi
}

# --- The test session ------------------------------------------------------
# Its state lives in BUILD/win32-session: the way, the display, the VM's
# process and the VM's job queue.

vm_image() {  # the root as an ext4 disk image, made once per root
  local image=$root.img
  [ -s "$image" ] && return 0
  local size
  size=$(( $(du -smx "$root" | cut -f1) * 3 / 2 + 2048 ))  # room for the prefix and the tests
  echo "== making the VM's disk image ($size MB) from the root"
  rm -f "$image.part"
  mke2fs -q -t ext4 -d "$root" -L talvane-root "$image.part" "${size}M"
  mv "$image.part" "$image"
}

vm_alive() { [ -f "$state/qemu.pid" ] && kill -0 "$(cat "$state/qemu.pid")" 2>/dev/null; }

vm_boot() {
  vm_image
  local queue=$state/queue kernel initrd
  mkdir -p "$queue"
  kernel=$(ls "$root"/boot/vmlinuz-* | tail -1)
  initrd=$(ls "$root"/boot/initrd.img-* | tail -1)
  local shares=(-virtfs "local,path=$clone,mount_tag=clone,security_model=passthrough,id=clone")
  shares+=(-virtfs "local,path=$cache,mount_tag=cache,security_model=passthrough,readonly=on,id=cache")
  [ -d "$shared" ] &&
    shares+=(-virtfs "local,path=$shared,mount_tag=shared,security_model=passthrough,readonly=on,id=shared")
  echo "== booting the 32-bit test VM (QEMU, TCG)"
  local started=$SECONDS
  qemu-system-x86_64 -accel tcg,thread=multi -cpu max,-smap -smp "$(nproc)" -m 3072 \
    -kernel "$kernel" -initrd "$initrd" \
    -append "root=/dev/vda rw console=ttyS0 panic=-1 init=/sbin/talvane-init talvane_clone=$clone talvane_shared=$shared talvane_queue=$queue" \
    -drive "file=$root.img,format=raw,if=virtio,snapshot=on" \
    "${shares[@]}" -nic none -display none -monitor none -no-reboot \
    -serial "file:$state/console.log" -daemonize -pidfile "$state/qemu.pid"
  until [ -f "$queue/ready" ]; do
    vm_alive || { tail -30 "$state/console.log" >&2; die "the VM stopped while booting"; }
    [ $((SECONDS - started)) -lt 600 ] || { vm_stop; die "the VM did not boot in 10 min"; }
    sleep 1
  done
  echo "== VM up in $((SECONDS - started)) s"
}

vm_stop() {
  vm_alive || return 0
  : >"$state/queue/poweroff"
  local pid tries=0
  pid=$(cat "$state/qemu.pid")
  while kill -0 "$pid" 2>/dev/null && [ $((tries += 1)) -le 60 ]; do sleep 1; done
  kill "$pid" 2>/dev/null || true
}

# Runs a command in the VM: a job script in the queue, its output and exit
# status written back beside it.
vm_run() {
  local queue=$state/queue id job
  id=$(date +%s%N)-$$
  job=$queue/$id
  {
    echo "cd $(printf %q "$PWD")"
    local assignment
    for assignment in "$@"; do printf '%q ' "$assignment"; done
    echo
  } >"$job.part"
  mv "$job.part" "$job.job"
  until [ -f "$job.rc" ]; do
    vm_alive || { cat "$job.out" 2>/dev/null; die "the VM is not running"; }
    sleep 0.2
  done
  cat "$job.out"
  local rc
  rc=$(cat "$job.rc")
  rm -f "$job.out" "$job.rc"
  return "$rc"
}

# The command in the session's environment.
session_run() {
  local way prefix
  way=$(cat "$state/way" 2>/dev/null) || die "no 32-bit session in $build (start it first)"
  if [ "$way" = vm ]; then prefix=/var/tmp/wineprefix32; else prefix=$build/wineprefix32; fi
  local vars=(env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin HOME=/root
              "WINEPREFIX=$prefix" "DISPLAY=$(cat "$state/display" 2>/dev/null)")
  local name
  for name in $(compgen -e); do
    case "$name" in
      WINEPREFIX | DISPLAY) ;;
      WINE* | TALVANE_* | LANG) vars+=("$name=${!name}") ;;
    esac
  done
  if [ "$way" = vm ]; then
    vm_run "${vars[@]}" "$@"
  else
    in_root "$root" /bin/sh -c 'cd "$0" 2>/dev/null || cd /; exec "$@"' "$PWD" "${vars[@]}" "$@"
  fi
}

session_start() {
  ensure
  mkdir -p "$state"
  rm -f "$state/display"
  local way
  way=$(way)
  echo "$way" >"$state/way"
  if [ "$way" = vm ]; then
    if [ "${TALVANE_WIN32_VM:-0}" = 1 ]; then
      echo "== 32-bit Windows tests: QEMU virtual machine (forced by TALVANE_WIN32_VM=1), smoke subset"
    else
      echo "== 32-bit Windows tests: QEMU virtual machine (this kernel runs no 32-bit code), smoke subset"
    fi
    vm_stop
    rm -rf "$state/queue"
    vm_boot
  else
    echo "== 32-bit Windows tests: chroot into $root (this kernel runs 32-bit code)"
  fi
  # A virtual display of the session's own, so that the 64-bit tests' windows
  # and input never meet the 32-bit ones.
  session_run /bin/sh -c '
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$0/display.part" \
      </dev/null >"$0/xvfb.log" 2>&1 &
    echo $! >"$0/xvfb.pid"
    for _ in $(seq 600); do [ -s "$0/display.part" ] && break; sleep 0.1; done
    [ -s "$0/display.part" ] || { cat "$0/xvfb.log"; exit 1; }
    echo ":$(cat "$0/display.part")" >"$0/display"' "$state"
  echo "== display $(cat "$state/display")"
  [ "$way" = vm ] && vm_prefix
  session_run "$clone/tools/wine-session.sh" start
}

# The VM's prefix lives on its throw-away disk. Making it (wineboot) takes
# minutes under TCG, so the first one made for a root is kept beside the root
# and unpacked by later sessions.
vm_prefix() {
  local saved=$root.prefix.tar
  if [ -s "$saved" ]; then
    mkdir -p "$state/prefix"
    session_run /bin/sh -c 'mount -t 9p -o trans=virtio,version=9p2000.L,ro cache "$0" &&
      tar -C /var/tmp -xf "$1" && umount "$0"' "$state/prefix" "$state/prefix/${saved##*/}"
    echo "== prefix unpacked from ${saved##*/}"
  else
    local started=$SECONDS
    session_run /bin/sh -c 'wineboot -i </dev/null >"$0.log" 2>&1; wineserver -w
      tar -C /var/tmp -cf "$0.part" wineprefix32' "$state/prefix.tar"
    mv "$state/prefix.tar.part" "$saved"
    echo "== prefix made in $((SECONDS - started)) s and kept as ${saved##*/}"
  fi
}

session_stop() {
  [ -f "$state/way" ] || return 0
  session_run "$clone/tools/wine-session.sh" stop || true
  session_run /bin/sh -c '[ -f "$0/xvfb.pid" ] && kill "$(cat "$0/xvfb.pid")" 2>/dev/null; rm -f "$0/xvfb.pid"' \
    "$state" || true
  [ "$(cat "$state/way")" = vm ] && vm_stop
  rm -f "$state/way" "$state/display"
}

# The root's key: what makes it (packages, suite, the making and mirror
# functions, the VM's first process); the session code and the VM's init in
# the clone may change freely.
key=$( { echo "${packages[*]} $suite"; declare -f mirror_of make_root; } |
  sha256sum | cut -c1-16)
root=$cache/win32-root-$key

case "${1:-}" in
  ensure) ensure ;;
  way) way ;;
  path) echo "$root" ;;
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

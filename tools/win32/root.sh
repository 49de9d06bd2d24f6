# The 32-bit tests' Debian root: its mirror, making it, checking it, and
# entering it as a chroot. Sourced by tools/win32-root.sh.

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
    rm -f "$root".prefix-*.img  # made from the root before
    echo "== making the root took $((SECONDS - started)) s"
  fi
  exec 9>&-
}


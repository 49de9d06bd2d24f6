# The 32-bit tests' virtual machine: the root booted under QEMU's software
# emulation (TCG) where the kernel runs no 32-bit code. Sourced by
# tools/win32-root.sh.
#
# Two disk images beside the root, each made once: the root's file system
# ($root.img) and a Wine prefix made in the VM ($root.prefix-KEY.img, KEY
# from its recipe below). A session attaches both with snapshot=on, so its
# writes go to throw-away overlays and every session starts from the same
# state. The VM's first process is /sbin/talvane-init, which mounts the
# clone shared by the host over 9p and runs tools/win32-vm-init.sh from it.
#
# Wine reads a program's sections with one read() each, and the VM's 9p
# client answers such a read (the wineserver opens files O_NONBLOCK) with at
# most one message, msize bytes: every section larger than 252 KiB read from
# the share is cut there and the rest left zero. So the folders of Windows
# programs are copied to the VM's own disk at boot and bind-mounted over
# their shared paths (vm_programs): every path stays the same.

vm_prefix_dir=/var/tmp/wineprefix32

# Made in the VM, as the session's Wine: a win64 prefix with WOW64, and the
# HID bus on udev. Wine's winebus otherwise starts its SDL bus alone: the
# root has no SDL, so no HID device of the machine would ever be seen. The
# prefix's first setup runs on after wineboot returns and can end after a
# value written meanwhile, so the option is written once the server has
# ended, and read back from the saved registry.
vm_prefix_recipe() {
  wineboot -i </dev/null >"$1" 2>&1
  wineserver -w
  wine reg add 'HKLM\System\CurrentControlSet\Services\winebus' /v 'Enable SDL' /t REG_DWORD \
    /d 0 /f </dev/null >>"$1" 2>&1
  wineserver -w
  if ! grep -q '^"Enable SDL"=dword:00000000' "$WINEPREFIX/system.reg"; then
    cat "$1"
    echo "the prefix's HID bus option did not reach its registry"
    return 1
  fi
}
vm_prefix_image=$root.prefix-$( { echo "$key"; declare -f vm_prefix_recipe; } |
  sha256sum | cut -c1-12).img

vm_image() {  # the root as an ext4 disk image
  local image=$root.img
  [ -s "$image" ] && return 0
  local size
  size=$(( $(du -smx "$root" | cut -f1) * 3 / 2 + 2048 ))  # room for the tests' files
  echo "== making the VM's disk image ($size MB) from the root"
  rm -f "$image.part"
  mke2fs -q -t ext4 -d "$root" -L talvane-root "$image.part" "${size}M"
  mv "$image.part" "$image"
}

vm_alive() { [ -f "$state/qemu.pid" ] && kill -0 "$(cat "$state/qemu.pid")" 2>/dev/null; }

vm_boot() {  # prefix-image snapshot|keep
  local queue=$state/queue kernel initrd
  rm -rf "$queue"
  mkdir -p "$queue"
  kernel=$(ls "$root"/boot/vmlinuz-* | tail -1)
  initrd=$(ls "$root"/boot/initrd.img-* | tail -1)
  # QEMU's option lists take a comma in a value doubled.
  local shares=(-virtfs "local,path=${clone//,/,,},mount_tag=clone,security_model=passthrough,id=clone")
  [ -d "$shared" ] &&
    shares+=(-virtfs "local,path=${shared//,/,,},mount_tag=shared,security_model=passthrough,readonly=on,id=shared")
  local snapshot=on
  [ "$2" = keep ] && snapshot=off
  local started=$SECONDS
  qemu-system-x86_64 -accel tcg,thread=multi -cpu max,-smap -smp "$(nproc)" -m 3072 \
    -kernel "$kernel" -initrd "$initrd" \
    -append "root=/dev/vda rw console=ttyS0 panic=-1 init=/sbin/talvane-init talvane_clone=\"$clone\" talvane_shared=\"$shared\" talvane_queue=\"$queue\" talvane_clone_real=\"$(cd "$clone" && pwd -P)\" talvane_prefix=$vm_prefix_dir" \
    -drive "file=$root.img,format=raw,if=virtio,snapshot=on" \
    -drive "file=$1,format=raw,if=virtio,snapshot=$snapshot" \
    "${shares[@]}" -nic none -display none -monitor none -no-reboot \
    -serial "file:$state/console.log" -daemonize -pidfile "$state/qemu.pid"
  # The VM's init says on the console when it cannot go on, and powers off;
  # either ends the wait at once. The 10 minutes are a last resort for a VM
  # that hangs without a word.
  until [ -f "$queue/ready" ]; do
    if grep -qa '^talvane-vm-init: failed' "$state/console.log" 2>/dev/null; then
      grep -a -B5 '^talvane-vm-init: failed' "$state/console.log" | tail -6 >&2
      vm_kill
      die "the VM's init failed"
    fi
    vm_alive || { tail -30 "$state/console.log" >&2; die "the VM stopped while booting"; }
    [ $((SECONDS - started)) -lt 600 ] || { vm_stop; die "the VM did not boot in 10 min"; }
    sleep 0.5
  done
  echo "== VM up in $((SECONDS - started)) s ($(cat "$queue/ready"))"
}

vm_kill() {
  vm_alive && kill "$(cat "$state/qemu.pid")" 2>/dev/null
  rm -f "$state/qemu.pid"
}

vm_stop() {
  vm_alive || return 0
  : >"$state/queue/poweroff"
  local pid tries=0
  pid=$(cat "$state/qemu.pid")
  while kill -0 "$pid" 2>/dev/null && [ $((tries += 1)) -le 120 ]; do sleep 0.5; done
  kill "$pid" 2>/dev/null || true
  rm -f "$state/qemu.pid"
}

# Runs a command in the VM: a job script in the queue, its output and exit
# status written back beside it.
vm_run() {
  local queue=$state/queue id job
  id=$(date +%s%N)-$$
  job=$queue/$id
  {
    echo "cd $(printf %q "$PWD") 2>/dev/null || cd /"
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

# The prefix image, made once in a VM of its own: an empty file system
# attached for keeps, the recipe run on it, the VM powered off.
vm_make_prefix_image() {
  [ -s "$vm_prefix_image" ] && return 0
  local part=$vm_prefix_image.part started=$SECONDS
  echo "== making the VM's Wine prefix (once for this root)"
  rm -f "$part"
  mke2fs -q -t ext4 -L talvane-prefix "$part" 4G
  vm_boot "$part" keep
  vm_run env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin HOME=/root \
    WINEPREFIX="$vm_prefix_dir" WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' \
    /bin/bash -c "$(declare -f vm_prefix_recipe); vm_prefix_recipe /var/tmp/wineboot.log" ||
    { vm_stop; die "making the prefix failed"; }
  vm_run /bin/sh -c "sync; umount $vm_prefix_dir" || true
  vm_stop
  mv "$part" "$vm_prefix_image"
  echo "== prefix made in $((SECONDS - started)) s: ${vm_prefix_image##*/}"
}

# Copies folders of Windows programs to the VM's disk and mounts each copy
# over its shared path.
vm_programs() {  # folder...
  local started=$SECONDS
  vm_run /bin/sh -c '
    for dir in "$@"; do
      [ -d "$dir" ] || continue
      mkdir -p "/var/tmp/programs$dir"
      cp -a "$dir/." "/var/tmp/programs$dir/" && mount --bind "/var/tmp/programs$dir" "$dir" || exit 1
    done' sh "$@"
  echo "== programs copied to the VM's disk in $((SECONDS - started)) s: $(vm_run du -shc "$@" | tail -1 | cut -f1)"
}

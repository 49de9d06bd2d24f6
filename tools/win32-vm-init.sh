#!/bin/bash
# The 32-bit test VM's init, run by its first process (/sbin/talvane-init in
# the root, made by tools/win32-root.sh) once that has mounted the clone
# shared by the host at its host path: mounts the test fixtures, says it is
# ready, then runs the job scripts the host puts in the queue folder, one at
# a time, each with its output and exit status written back beside it, until
# the host asks it to power off.
#
# An init that cannot go on says why on the console (the host shows it) and
# powers the VM off at once, so the host never waits out its boot time.
export PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin
fail() {
  echo "talvane-vm-init: failed: $*"
  sync
  echo o >/proc/sysrq-trigger
  sleep 10
  exit 1
}
# A scratch file system on FOLDER, unless the clone (mounted there by the
# first process) or the shared fixtures live under it: the clone may be in
# any folder of the host, /tmp included, and must stay reachable. The root
# disk is a throw-away overlay anyway.
scratch() {
  local folder=$1 path
  mountpoint -q "$folder" && return 0
  for path in "$talvane_clone" "$talvane_clone_real" "$talvane_shared"; do
    case "$path/" in "$folder"/*) return 0 ;; esac
  done
  mount -t tmpfs tmpfs "$folder"
}
[ -n "$talvane_clone" ] && [ -n "$talvane_queue" ] || fail "no clone or queue on the kernel's command line"
mkdir -p /dev/pts /dev/shm
mountpoint -q /dev/pts || mount -t devpts devpts /dev/pts
scratch /dev/shm
scratch /tmp
scratch /run
hostname talvane-win32
# A clone reached through a symbolic link on the host: its paths work both
# ways here too.
if [ -n "$talvane_clone_real" ] && [ "$talvane_clone_real" != "$talvane_clone" ]; then
  mkdir -p "$talvane_clone_real"
  mount --bind "$talvane_clone" "$talvane_clone_real" || fail "cannot mount the clone at $talvane_clone_real"
fi
if [ -n "$talvane_shared" ]; then
  mkdir -p "$talvane_shared"
  mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,cache=mmap,ro shared "$talvane_shared" 2>/dev/null
fi
# The session's Wine prefix: a disk of its own (tools/win32/vm.sh).
if [ -n "$talvane_prefix" ]; then
  mkdir -p "$talvane_prefix"
  mount /dev/vdb "$talvane_prefix" || echo "no prefix disk"
fi
# The loopback, on which the tests' servers listen.
command -v ip >/dev/null && ip link set lo up
# Kernel HID devices for the handset tests, and udev's events, through which
# Wine's HID bus hears devices come and go.
modprobe uhid 2>/dev/null
modprobe hid-generic 2>/dev/null
/lib/systemd/systemd-udevd --daemon 2>/dev/null
queue=$talvane_queue
[ -d "$queue" ] || fail "the job queue $queue is not reachable"
echo "$(uname -r) up after $(cut -d' ' -f1 /proc/uptime) s" >"$queue/ready" ||
  fail "cannot write to the job queue $queue"
while [ ! -e "$queue/poweroff" ]; do
  ran=0
  for job in "$queue"/*.job; do
    [ -f "$job" ] || continue
    base=${job%.job}
    mv "$job" "$base.run" || continue  # taken: never run twice
    bash "$base.run" </dev/null >"$base.out" 2>&1
    echo $? >"$base.rc.part"
    mv "$base.rc.part" "$base.rc"
    rm -f "$base.run"
    ran=1
  done
  [ "$ran" = 1 ] || sleep 0.2
done
sync
echo o >/proc/sysrq-trigger
sleep 10

#!/bin/bash
# The 32-bit test VM's init, run by its first process (/sbin/talvane-init in
# the root, made by tools/win32-root.sh) once that has mounted the clone
# shared by the host at its host path: mounts the test fixtures, says it is
# ready, then runs the job scripts the host puts in the queue folder, one at
# a time, each with its output and exit status written back beside it, until
# the host asks it to power off.
export PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin
mkdir -p /dev/pts /dev/shm
mountpoint -q /dev/pts || mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs tmpfs /tmp
mountpoint -q /run || mount -t tmpfs tmpfs /run
hostname talvane-win32
if [ -n "$talvane_shared" ]; then
  mkdir -p "$talvane_shared"
  mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,cache=mmap,ro shared "$talvane_shared" 2>/dev/null
fi
# The session's Wine prefix: a disk of its own (tools/win32/vm.sh).
if [ -n "$talvane_prefix" ]; then
  mkdir -p "$talvane_prefix"
  mount /dev/vdb "$talvane_prefix" || echo "no prefix disk"
fi
# Kernel HID devices for the handset tests, and udev's events, through which
# Wine's HID bus hears devices come and go.
modprobe uhid 2>/dev/null
modprobe hid-generic 2>/dev/null
/lib/systemd/systemd-udevd --daemon 2>/dev/null
queue=$talvane_queue
echo "$(uname -r) up after $(cut -d' ' -f1 /proc/uptime) s" >"$queue/ready"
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

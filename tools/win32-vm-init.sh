#!/bin/bash
# First and only process of the 32-bit test VM (installed in the root as
# /sbin/talvane-init by tools/win32-root.sh): mounts the clone and the test
# fixtures shared by the host at their host paths, says it is ready, then
# runs the job scripts the host puts in the queue folder, one at a time, each
# with its output and exit status written back beside it, until the host asks
# it to power off.
export PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin
# The initrd has moved /proc, /sys, /dev and /run here already, or not.
mountpoint -q /proc || mount -t proc proc /proc
mountpoint -q /sys || mount -t sysfs sysfs /sys
mountpoint -q /dev || mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts /dev/shm
mountpoint -q /dev/pts || mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs tmpfs /tmp
mountpoint -q /run || mount -t tmpfs tmpfs /run
hostname talvane-win32
modprobe 9pnet_virtio
modprobe 9p
# cache=mmap: Wine maps the programs' images from the shared clone.
options=trans=virtio,version=9p2000.L,msize=262144,cache=mmap
mkdir -p "$talvane_clone"
mount -t 9p -o "$options" clone "$talvane_clone" || { echo "no clone share"; echo o >/proc/sysrq-trigger; }
if [ -n "$talvane_shared" ]; then
  mkdir -p "$talvane_shared"
  mount -t 9p -o "$options,ro" shared "$talvane_shared" 2>/dev/null
fi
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

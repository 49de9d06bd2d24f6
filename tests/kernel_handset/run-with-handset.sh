#!/bin/bash
# Runs a command (a Wine test) with the kernel handset plugged in: in the
# test VM's Linux, as root, through tools/win32-root.sh run.
#
#   run-with-handset.sh KERNEL_HANDSET COMMAND...
#
# Loads uhid and hid-generic, starts KERNEL_HANDSET (copied to the VM's own
# disk) with a control folder of its own, names that folder to the command
# as TALVANE_KERNEL_HANDSET (a Windows path through Wine's Z: drive), runs
# the command, stops the handset (the device goes with it) and shows the end
# of its log when the command failed. The command's exit status is passed on.
set -u
program=${1:?the kernel handset program}
shift

modprobe uhid 2>/dev/null
modprobe hid-generic 2>/dev/null
[ -c /dev/uhid ] || { echo "run-with-handset: no /dev/uhid (uhid module missing?)" >&2; exit 1; }
# Wine hears of the device's arrival and removal through udevd's events.
if [ ! -S /run/udev/control ]; then
  echo "run-with-handset: udevd is not running: Wine will not see the handset come and go" >&2
fi

# Nor through a winebus that runs its SDL bus: then its udev bus never starts.
if ! grep -q '^"Enable SDL"=dword:00000000' "${WINEPREFIX:-$HOME/.wine}/system.reg" 2>/dev/null; then
  echo "run-with-handset: the prefix lacks winebus' \"Enable SDL\"=dword:0: Wine would never see the handset" >&2
  exit 1
fi

work=$(mktemp -d /tmp/kernel-handset.XXXXXX)
handset=
cleanup() {
  if [ -n "$handset" ] && kill -0 "$handset" 2>/dev/null; then
    kill -TERM "$handset"
    wait "$handset" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
cp "$program" "$work/kernel_handset"
"$work/kernel_handset" --dir "$work/control" >"$work/output" 2>&1 </dev/null &
handset=$!
for _ in $(seq 100); do
  [ -f "$work/control/ready" ] && break
  kill -0 "$handset" 2>/dev/null || break
  sleep 0.1
done
if [ ! -f "$work/control/ready" ]; then
  echo "run-with-handset: the kernel handset did not start" >&2
  cat "$work/output" "$work/control/log" 2>/dev/null >&2
  exit 1
fi
echo "== kernel handset: $(ls /sys/class/hidraw 2>/dev/null | tr '\n' ' ')"

TALVANE_KERNEL_HANDSET="Z:$(echo "$work/control" | tr / '\\')" "$@"
status=$?
if [ "$status" != 0 ]; then
  echo "== the kernel handset's log (last 60 lines)"
  tail -60 "$work/control/log"
fi
exit "$status"

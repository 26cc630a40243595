#!/bin/sh
# Prepares (setup) or removes (cleanup) the odd places the file operation's tests need
# and a Windows program cannot make: a 256 KiB disk that fills up, a read-only disk
# holding an output to keep, and a file whose stated size is longer than what reads.
# Mounting needs root; where it is refused the tests that need it skip. Always exits 0.
set -u
action=$1
root=$2

cleanup() {
  for disk in small readonly; do
    if mountpoint -q "$root/$disk" 2>/dev/null; then umount "$root/$disk"; fi
  done
  rm -rf "$root"
}

case "$action" in
  setup)
    cleanup
    mkdir -p "$root/small" "$root/readonly" "$root/shortread"
    # sysfs states 4096 bytes for every attribute; this one reads as a few.
    ln -s /sys/devices/system/cpu/online "$root/shortread/online"
    if mount -t tmpfs -o size=256k veltrax-small "$root/small" 2>/dev/null; then
      touch "$root/small/ready"
    else
      echo "cannot mount a small tmpfs (needs root): the full-disk test will skip"
    fi
    if mount -t tmpfs -o size=64k veltrax-readonly "$root/readonly" 2>/dev/null; then
      printf 'data' >"$root/readonly/plan.txt"
      printf 'old' >"$root/readonly/plan.txt_code"
      touch "$root/readonly/ready"
      mount -o remount,ro "$root/readonly"
    else
      echo "cannot mount a read-only tmpfs (needs root): the read-only test may skip"
    fi
    echo "special files under $root"
    ;;
  cleanup)
    cleanup
    ;;
esac
exit 0

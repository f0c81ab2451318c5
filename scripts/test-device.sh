#!/usr/bin/env bash
# make test-device: the 32-bit ARM build (preset "armhf": off_t and long of 4 bytes, as on a
# 32-bit Android userspace) of the library, the programs and the suites, which then run under
# qemu-arm through ctest (CMAKE_CROSSCOMPILING_EMULATOR). The armhf test preset also runs the
# checks of the device build (label "build": bpfmt, Android.bp's sources, the service's
# includes) and leaves out, each for its stated reason, what qemu-user cannot run (README).
#
# The suites run in a mount namespace of their own with /tmp on a tmpfs: on ext4 the host
# kernel gives a 32-bit program under qemu-user 64-bit directory cookies, so its readdir()
# fails with EOVERFLOW (a 32-bit kernel, as on a device, gives 32-bit ones). That needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"

scripts/install-device-deps.sh build/armhf/p7zip
cmake --preset armhf
cmake --build --preset armhf -j "$jobs"

if [ "$(id -u)" -ne 0 ]; then
  echo "make test-device runs the armhf suites with /tmp on a tmpfs of their own, which needs" \
    "root: run sudo make test-device" >&2
  exit 1
fi
# A tree that itself lies under /tmp (a clone made there) is bound back into the new /tmp
# from the old one, which stays reachable at a private mount point.
tree=$(pwd -P)
old=$(mktemp -d /run/zudiagnose-old-tmp.XXXXXX)
trap 'rmdir "$old"' EXIT
unshare --mount --propagation private -- sh -c '
  set -e
  tree=$1 jobs=$2 old=$3
  mount --bind /tmp "$old"
  mount -t tmpfs -o size=4g,mode=1777 zudiagnose-armhf-tmp /tmp
  case "$tree" in
    /tmp/*)
      inside=${tree#/tmp/}
      mkdir -p "/tmp/$inside"
      mount --bind "$old/$inside" "/tmp/$inside"
      ;;
  esac
  cd "$tree"
  exec ctest --preset armhf -j "$jobs"' sh "$tree" "$jobs" "$old"
scripts/fuzz-replay-summary.sh build/armhf

#!/usr/bin/env bash
# install-device-deps.sh DIR: installs what `make test-device` needs when any of it is missing,
# and unpacks the armhf 7z.so into DIR.
#
# The 32-bit ARM build uses Debian's cross compiler, qemu-user and the armhf Android platform
# and test packages, installed beside the host's (multiarch: the armhf architecture is added
# first; the host's C library moves to the same version as the armhf one). libbacktrace:armhf
# needs 7z.so from p7zip-full:armhf, which would replace the host's p7zip-full: it is unpacked
# into DIR (build/armhf/p7zip) instead. As root it runs dpkg and apt-get; otherwise it prints
# the exact commands to run and fails.
set -euo pipefail
unpack_dir="$1"

host_packages=(g++-arm-linux-gnueabihf qemu-user blueprint-tools)
armhf_packages=(
  android-libutils-dev:armhf android-liblog-dev:armhf android-libcutils-dev:armhf
  android-libbase-dev:armhf libgtest-dev:armhf libgmock-dev:armhf libsqlite3-dev:armhf
)

missing=()
for p in "${host_packages[@]}" "${armhf_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
has_armhf=true
dpkg --print-foreign-architectures | grep -qx armhf || has_armhf=false

if [ ${#missing[@]} -ne 0 ] || ! $has_armhf; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing for make test-device: ${missing[*]}" >&2
    $has_armhf || echo "Run: sudo dpkg --add-architecture armhf" >&2
    echo "Run: sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  $has_armhf || dpkg --add-architecture armhf
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi

if [ ! -f "$unpack_dir/usr/lib/p7zip/7z.so" ]; then
  download=$(mktemp -d)
  trap 'rm -rf "$download"' EXIT
  # Fetched as the calling user into a folder of its own (no sandbox user involved).
  (cd "$download" && apt-get -q -o APT::Sandbox::User="$(id -un)" download p7zip-full:armhf)
  mkdir -p "$unpack_dir"
  dpkg-deb -x "$download"/p7zip-full_*_armhf.deb "$unpack_dir"
fi

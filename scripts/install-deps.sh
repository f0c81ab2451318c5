#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing. As root it runs apt-get;
# otherwise it prints the exact command to run and fails.
set -euo pipefail

packages=(
  # The real Android platform libraries the service is written against.
  android-libutils-dev android-liblog-dev android-libcutils-dev android-libbase-dev
  # AOSP's real libbinder headers, which the device sources are compiled against (make test),
  # and system/core's private/android_filesystem_config.h (AID_SYSTEM and the other ids).
  android-platform-frameworks-native-headers android-platform-system-core-headers
  # Build, tests and benchmarks.
  cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  # JSON output of the image decoder.
  nlohmann-json3-dev
  # zudiagnose export and report: SQLite; the report's browser test and the export's
  # ClickHouse test (both skip, saying why, where these are missing).
  libsqlite3-dev chromium clickhouse-server clickhouse-client
  # make fuzz: clang and its libFuzzer and sanitizer runtimes; clang also checks the lock rule
  # (-Wthread-safety), and clang-format the layout of every C++ file.
  clang libclang-rt-14-dev clang-format
  # bpfmt, which must leave Android.bp unchanged.
  blueprint-tools
  # The SELinux policy check: AOSP's policy built with m4 and checkpolicy, labels looked up
  # with matchpathcon (selinux-utils), the compiled policy asked with setools (sesearch).
  m4 checkpolicy selinux-utils setools
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Run: sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}"

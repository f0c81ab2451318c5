#!/usr/bin/env bash
# Installs the build into a temporary prefix, builds a consumer with nothing but the installed
# pkg-config file, and runs it on its own device root with the switch on.
set -euo pipefail
build_dir=$1
source_dir=$2
work=$(mktemp -d /tmp/zudiagnose-install-XXXXXX)
trap 'rm -rf "$work"' EXIT

cmake --install "$build_dir" --prefix "$work/prefix" > "$work/install.log"
pc=$(find "$work/prefix" -name libzudiagnoseservice.pc)
export PKG_CONFIG_PATH=$(dirname "$pc")
for program in zudiagnosed zudiagnose zudiagnose-device; do
  [ -x "$work/prefix/bin/$program" ] || { echo "$program was not installed" >&2; exit 1; }
done
# The capture of log lines is the tests' own: neither its header nor its code is installed.
platform_library=$(find "$work/prefix" -name 'libzuplatform.so' | head -n 1)
[ -n "$platform_library" ] || { echo "libzuplatform.so was not installed" >&2; exit 1; }
if [ -n "$(find "$work/prefix" -name 'LogCapture*')" ] ||
   nm -DC --defined-only "$platform_library" | grep -q 'LogCapture'; then
  echo "the tests' log capture was installed" >&2
  exit 1
fi
c++ -o "$work/consumer" "$source_dir/tests/install/consumer.cpp" \
    $(pkg-config --cflags --libs libzudiagnoseservice)

export ZUDIAGNOSE_ROOT="$work/root"
mkdir -p "$ZUDIAGNOSE_ROOT"
"$work/prefix/bin/zudiagnose-device" provision   # feature 71 on, diagnose file's folder, ...
"$work/consumer" > "$work/out.txt"
cat "$work/out.txt"
grep -qx '4 ZuDiagnoseService onFirstRef: starting...' "$work/out.txt"
grep -qx '3 ZuDiagnoseService ZuDiagnoseService enable' "$work/out.txt"
grep -qx '3 ZuDiagnoseService threadLoop: thread starting...' "$work/out.txt"
grep -qE '^4 ZuDiagnoseService writeDiagData: type = 3, issue_desc = from the consumer, time_now = [0-9-]{10} [0-9:]{8}$' "$work/out.txt"
grep -qx '4 ZuDiagnoseService threadLoop: get issue item...3' "$work/out.txt"
grep -qx '4 ZuDiagnoseService ~IssueItem: Destructor of IssueItem object, type id = 3' "$work/out.txt"
echo "install test passed"

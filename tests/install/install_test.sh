#!/usr/bin/env bash
# Installs the build into a temporary prefix, builds a consumer with nothing but the installed
# pkg-config file and again with the installed CMake package, and runs them on their own device
# root with the switch on; then serves that root with the installed daemon, whose log capture
# must find the installed logcat, and calls it from the README's minimal client.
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
# A library's install: the headers in a folder of their own, versioned sonames, no -std forced.
[ -f "$work/prefix/include/zudiagnoseservice/ZuDiagnoseService.h" ]
[ ! -e "$work/prefix/include/ZuDiagnoseService.h" ]
for library in zudiagnoseservice zudiagnose zuf zuplatform; do
  so=$(find "$work/prefix" -name "lib$library.so" | head -n 1)
  readelf -d "$so" | grep -q "Library soname: \[lib$library.so.0\]" ||
    { echo "lib$library.so has no versioned soname" >&2; exit 1; }
done
if pkg-config --cflags libzudiagnoseservice | grep -q -- '-std='; then
  echo "the pkg-config file forces a language standard" >&2
  exit 1
fi
c++ -o "$work/consumer" "$source_dir/tests/install/consumer.cpp" \
    $(pkg-config --cflags --libs libzudiagnoseservice)
cmake -S "$source_dir/tests/install/package" -B "$work/package" \
      -DCMAKE_PREFIX_PATH="$work/prefix" > "$work/package.log"
cmake --build "$work/package" >> "$work/package.log" ||
  { cat "$work/package.log" >&2; exit 1; }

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
"$work/package/consumer" > "$work/package-out.txt" ||
  { cat "$work/package-out.txt" >&2; exit 1; }

# Waits up to about 20 s for the shell condition $1.
wait_for() {
  for _ in $(seq 400); do
    eval "$1" && return 0
    sleep 0.05
  done
  echo "gave up waiting for: $1" >&2
  return 1
}

# The installed daemon captures through R/system/bin/logcat, which runs the installed logcat.
store_line() { printf '%s.000000000 1 1 0 4 installtest\t%s\n' "$(date +%s)" "$1"; }
store_line "an event" >> "$ZUDIAGNOSE_ROOT/dev/log/events"
store_line "a radio line" >> "$ZUDIAGNOSE_ROOT/dev/log/radio"
"$work/prefix/bin/zudiagnosed" 2> "$work/daemon.err" &
daemon=$!
stop_daemon() { kill -TERM "$daemon" 2>/dev/null || true; wait "$daemon" || true; }
trap 'stop_daemon; rm -rf "$work"' EXIT
wait_for '[ -S "$ZUDIAGNOSE_ROOT/dev/socket/zudiagnose" ]'
[ "$("$work/prefix/bin/zudiagnose" -q saveDiagLog 1)" = 0 ]
logs="android_log event_log radio_log"
# The kernel buffer is the host's /dev/kmsg, which only some users may read.
if [ -r /dev/kmsg ]; then logs="$logs kernel_log"; fi
for log in $logs; do
  wait_for "[ -s '$ZUDIAGNOSE_ROOT/data/zudiagnose/1/$log' ]" ||
    { cat "$work/daemon.err" >&2; exit 1; }
done
grep -q 'an event' "$ZUDIAGNOSE_ROOT/data/zudiagnose/1/event_log"
grep -q 'a radio line' "$ZUDIAGNOSE_ROOT/data/zudiagnose/1/radio_log"
# The minimal client reaches the daemon through the proxy and logs into R's log store.
[ "$("$work/package/client")" = 0 ]
wait_for "grep -q 'writeDiagData: type = 5, issue_desc = from the installed client' \
          '$ZUDIAGNOSE_ROOT/dev/log/main'"
echo "install test passed"

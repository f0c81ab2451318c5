#!/usr/bin/env bash
# scripts/run.sh (what make run runs) on a root that a zudiagnose-device run already serves: it
# is refused before its banner and before provisioning changes anything under the running one.
set -euo pipefail
source_dir=$1
build_dir=$2
device=$build_dir/tools/device/zudiagnose-device
root=$(mktemp -d /tmp/zudiagnose-runsh-XXXXXX)
run_pid=
cleanup() {
  if [ -n "$run_pid" ]; then kill -KILL "$run_pid" 2>/dev/null || true; wait "$run_pid" 2>/dev/null || true; fi
  rm -rf "$root"
}
trap cleanup EXIT
export ZUDIAGNOSE_ROOT=$root

"$device" provision > /dev/null
# Without the daemon's script the first run starts no daemon to leave behind.
rm "$root/system_ext/etc/init/zudiagnosed.rc"
"$device" run > /dev/null 2>&1 &
run_pid=$!
for _ in $(seq 100); do
  [ "$(cat "$root/dev/zudiagnose-device.lock" 2>/dev/null)" = "$run_pid" ] && break
  sleep 0.05
done
if [ "$(cat "$root/dev/zudiagnose-device.lock" 2>/dev/null)" != "$run_pid" ]; then
  echo "FAIL: the first run did not take its lock within 5 s" >&2
  exit 1
fi

status=0
ZUDIAGNOSE_BUILD_DIR=$build_dir "$source_dir/scripts/run.sh" > "$root/out" 2> "$root/err" || status=$?
expected="zudiagnose-device: another zudiagnose-device run (pid $run_pid) serves $root; provisioning would change the root under it, stop it first"
fail=0
if [ "$status" -eq 0 ]; then echo "FAIL: the second run.sh exited 0" >&2; fail=1; fi
if [ "$(cat "$root/err")" != "$expected" ]; then
  echo "FAIL: standard error was:" >&2; cat "$root/err" >&2; fail=1
fi
if [ -s "$root/out" ]; then echo "FAIL: standard output was:" >&2; cat "$root/out" >&2; fail=1; fi
if [ -e "$root/system_ext/etc/init/zudiagnosed.rc" ]; then
  echo "FAIL: the root was provisioned again under the running simulator" >&2; fail=1
fi
[ "$fail" -eq 0 ] && echo "run.sh refused a second run before its banner"
exit "$fail"

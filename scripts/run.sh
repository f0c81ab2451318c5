#!/usr/bin/env bash
# What `make run` runs after the build: provisions the default device root (which also installs
# the init scripts under R and links R/system_ext/bin/zudiagnosed to the built daemon), then runs the
# device simulator in the foreground. Its init starts zudiagnosed as zudiagnosed.rc says, and
# the modem logger and copy services of tools/device/zudiagnose-device.rc on request. Ctrl-C
# (SIGINT) stops the simulator, which stops zudiagnosed with SIGTERM: the daemon takes no more
# calls, lets the worker store every accepted report and ends.
#
#   scripts/run.sh        zudiagnosed's command line is the one in zudiagnosed.rc
# ZUDIAGNOSE_BUILD_DIR names the build whose programs it runs (default build/run, make run's).
# ZUDIAGNOSE_DEVICE_RUN_ARGS passes options to the simulator, e.g. "--oem-copy-silent" or
# "--qxdm-copy-delay 20000" to see the service's copy time-outs.
# The device root is $ZUDIAGNOSE_ROOT, else ${XDG_STATE_HOME:-$HOME/.local/state}/zudiagnose/device.
set -euo pipefail

cd "$(dirname "$0")/.."
build=${ZUDIAGNOSE_BUILD_DIR:-build/run}
device=$build/tools/device/zudiagnose-device

if [[ $# -gt 0 ]]; then
    echo "run.sh: zudiagnosed takes its command line from zudiagnosed.rc; no arguments" >&2
    exit 2
fi
if [[ ! -x $device || ! -x $build/daemon/zudiagnosed ]]; then
    echo "run.sh: $device or $build/daemon/zudiagnosed is missing; build first (make run builds them)" >&2
    exit 1
fi

root=${ZUDIAGNOSE_ROOT:-${XDG_STATE_HOME:-$HOME/.local/state}/zudiagnose/device}
export ZUDIAGNOSE_ROOT=$root

# Provisioning never erases existing data, so running it on every start is safe; it only
# fills in what a fresh root lacks and refreshes the scripts and the daemon's link.
"$device" provision

echo "run.sh: zudiagnosed on $root, started by zudiagnose-device run; from another terminal:" >&2
echo "  $build/tools/zudiagnose/zudiagnose writeDiagData 1 \"my first issue\"" >&2
echo "  $build/tools/zudiagnose/zudiagnose saveQxdmLog 12 MASK" >&2
# The daemon that init starts echoes its log lines here too, and so does init (its services'
# starts and exit statuses, the control requests, the stop).
export ZUDIAGNOSED_LOG_TO_STDERR=1
# Word splitting of the options is wanted here.
# shellcheck disable=SC2086
exec "$device" run --log-to-stderr ${ZUDIAGNOSE_DEVICE_RUN_ARGS:-}

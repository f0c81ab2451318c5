#!/usr/bin/env bash
# What `make run` runs after the build: provisions the default device root when needed, starts
# the device simulator (`zudiagnose-device run`: init, the modem logger and the copy services)
# in the background and zudiagnosed in the foreground. Ctrl-C (SIGINT) stops the daemon
# cleanly: it takes no more calls, lets the worker store every accepted report and ends; the
# simulator is then stopped with SIGTERM.
#
#   scripts/run.sh [zudiagnosed options...]     e.g. scripts/run.sh --threads 8
# ZUDIAGNOSE_BUILD_DIR names the build whose programs it runs (default build/run, make run's).
# ZUDIAGNOSE_DEVICE_RUN_ARGS passes options to the simulator, e.g. "--oem-copy-silent" or
# "--qxdm-copy-delay 20000" to see the service's copy time-outs.
# The device root is $ZUDIAGNOSE_ROOT, else ${XDG_STATE_HOME:-$HOME/.local/state}/zudiagnose/device.
set -euo pipefail

cd "$(dirname "$0")/.."
build=${ZUDIAGNOSE_BUILD_DIR:-build/run}
daemon=$build/daemon/zudiagnosed
device=$build/tools/device/zudiagnose-device

if [[ ! -x $daemon ]]; then
    echo "run.sh: $daemon is missing; build first (make run builds it)" >&2
    exit 1
fi

root=${ZUDIAGNOSE_ROOT:-${XDG_STATE_HOME:-$HOME/.local/state}/zudiagnose/device}
export ZUDIAGNOSE_ROOT=$root

# Provisioning never erases existing data, so running it on every start is safe; it only
# fills in what a fresh root lacks.
if [[ -x $device ]]; then
    "$device" provision
else
    echo "run.sh: $device is not built; starting on an unprovisioned root" >&2
    mkdir -p "$root"
fi

simulator=
stop_simulator() {
    if [[ -n $simulator ]]; then
        kill -TERM "$simulator" 2>/dev/null || true
        wait "$simulator" 2>/dev/null || true
    fi
}
if [[ -x $device ]]; then
    # Word splitting of the options is wanted here.
    # shellcheck disable=SC2086
    "$device" run ${ZUDIAGNOSE_DEVICE_RUN_ARGS:-} &
    simulator=$!
    trap stop_simulator EXIT
fi

echo "run.sh: zudiagnosed on $root; from another terminal:" >&2
echo "  $build/tools/zudiagnose/zudiagnose writeDiagData 1 \"my first issue\"" >&2
echo "  $build/tools/zudiagnose/zudiagnose saveQxdmLog 12 MASK" >&2
"$daemon" "$@"

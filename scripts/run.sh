#!/usr/bin/env bash
# What `make run` runs after the build: provisions the default device root when needed and
# starts zudiagnosed on it in the foreground. Ctrl-C (SIGINT) stops the daemon cleanly: it
# takes no more calls, lets the worker store every accepted report and ends.
#
#   scripts/run.sh [zudiagnosed options...]     e.g. scripts/run.sh --threads 8
# The device root is $ZUDIAGNOSE_ROOT, else ${XDG_STATE_HOME:-$HOME/.local/state}/zudiagnose/device.
set -euo pipefail

cd "$(dirname "$0")/.."
build=${ZUDIAGNOSE_BUILD_DIR:-build/default}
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

echo "run.sh: zudiagnosed on $root; from another terminal:" >&2
echo "  $build/tools/zudiagnose/zudiagnose writeDiagData 1 \"my first issue\"" >&2
exec "$daemon" "$@"

#!/usr/bin/env bash
# check-service-includes.sh [SOURCE_DIR]: fails when the service code (include/, service/,
# store/, collect/, capture/) includes a host-only header of platform/ (<zuhost/...>) or a
# platform/ file by path. It reaches the system through the platform's own headers and
# <diagnose/DeviceEnvironment.h> alone, so Android.bp builds it without the host stand-ins.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
found=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](zuhost/|platform/)' \
  include service store collect capture || true)
if [ -n "$found" ]; then
  echo "check-service-includes: host-only headers in the service code:" >&2
  echo "$found" >&2
  exit 1
fi
echo "check-service-includes: the service code includes no host-only header"

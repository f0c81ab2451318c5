#!/usr/bin/env bash
# Prints what each corpus replay of the last ctest run in BUILD did ("fuzz replay <harness>: N
# inputs"), taken from ctest's own log of the run.
set -euo pipefail
log="$1/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
grep -ho '^fuzz replay [a-z_]*: [0-9]* inputs' "$log" | sort || true

#!/usr/bin/env bash
# check-bpfmt.sh [ANDROID_BP]: fails, showing the change, when bpfmt would reformat Android.bp.
# bpfmt -l exits 0 whether or not the file differs, so its output is what counts.
set -euo pipefail
bp="${1:-$(dirname "$0")/../Android.bp}"
if ! command -v bpfmt >/dev/null; then
  echo "check-bpfmt: bpfmt not found (Debian package blueprint-tools)" >&2
  exit 1
fi
differs=$(bpfmt -l "$bp")
if [ -n "$differs" ]; then
  echo "check-bpfmt: $bp is not as bpfmt writes it; bpfmt -w $bp makes it so:" >&2
  bpfmt -d "$bp" >&2
  exit 1
fi
echo "check-bpfmt: $bp unchanged by bpfmt"

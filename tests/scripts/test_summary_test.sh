#!/usr/bin/env bash
# scripts/test-summary.sh on hand-made ctest summaries: the counts of every run summed into the
# one closing line.
set -euo pipefail
source_dir=$1
work=$(mktemp -d /tmp/zudiagnose-summary-XXXXXX)
trap 'rm -rf "$work"' EXIT

summary() {  # BUILD TOTAL FAILED [SKIPPED NAMES...]
  mkdir -p "$work/$1"
  local percent=$(( $2 == 0 ? 100 : ($2 - $3) * 100 / $2 ))
  {
    echo "1/$2 Test  #1: Some.Test ...   Passed    0.01 sec"
    echo
    echo "$percent% tests passed, $3 tests failed out of $2"
    if [ $# -gt 3 ]; then
      echo
      echo "The following tests did not run:"
      local n=7
      for name in "${@:4}"; do printf '\t%3d - %s (Skipped)\n' $((n++)) "$name"; done
    fi
  } > "$work/$1/ctest-summary.log"
}

check() {  # EXPECTED BUILD...
  local expected=$1
  shift
  local got
  got=$(cd "$work" && "$source_dir/scripts/test-summary.sh" "$@")
  if [ "$got" != "$expected" ]; then
    printf 'test-summary.sh %s:\n  expected: %s\n  got:      %s\n' "$*" "$expected" "$got" >&2
    exit 1
  fi
}

summary default 620 0
summary asan 580 2 Store.NeedsRoot Capture.NeedsRoot
summary tsan 180 1
check "620 passed, 0 failed" default
check "1375 passed, 3 failed, 2 skipped" default asan tsan
check $'missing: no test run finished\n620 passed, 0 failed' default missing
summary one 1 1
check "0 passed, 1 failed" one
echo "test summary test passed"

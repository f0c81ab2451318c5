#!/usr/bin/env bash
# The closing line of `make test`: the counts of every ctest run named, summed, as
#     N passed, N failed[, N skipped]
# read from the summary each run left in BUILD/ctest-summary.log (ctest --output-log). A build
# whose run left no summary (its build failed, say) is named on a line of its own before, and so
# is every test that failed, with its build, so that the last lines of a run say what to look at.
#   scripts/test-summary.sh BUILD...
set -euo pipefail
passed=0 failed=0 skipped=0
for build in "$@"; do
  log="$build/ctest-summary.log"
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" 2>/dev/null |
         tail -n 1 || true)
  if [ -z "$line" ]; then
    echo "$build: no test run finished"
    continue
  fi
  run_failed=$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<< "$line")
  run_total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<< "$line")
  # ctest counts a skipped test among the passed ones and lists it as "(Skipped)".
  run_skipped=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$log" || true)
  grep -E '^[[:space:]]*[0-9]+ - .* \((Failed|Timeout|SEGFAULT|Subprocess aborted|Exception|Child aborted|Not Run)[^)]*\)' \
       "$log" | sed -E "s|^[[:space:]]*|$build failed: |" || true
  passed=$((passed + run_total - run_failed - run_skipped))
  failed=$((failed + run_failed))
  skipped=$((skipped + run_skipped))
done
if [ "$skipped" -gt 0 ]; then
  echo "$passed passed, $failed failed, $skipped skipped"
else
  echo "$passed passed, $failed failed"
fi

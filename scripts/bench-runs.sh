#!/usr/bin/env bash
# Runs each benchmark RUNS times in a row (default 5) and prints, for every ratio line they
# print ("ratio LABEL = X (goal: ...)"), the median of the runs, their spread (largest over
# smallest), the lowest and the highest, and the goal, so a README table can be filled from
# one command and whether every run met the goal is seen at once.
#   scripts/bench-runs.sh BUILD_DIR [RUNS] [CPUS]     CPUS: a taskset list such as 0-3 or 0,1
set -euo pipefail
build=$1
runs=${2:-5}
cpus=${3:-}
pin=()
if [ -n "$cpus" ]; then pin=(taskset -c "$cpus"); fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for bench in binder_bench load_bench store_bench report_bench; do
  for ((i = 1; i <= runs; ++i)); do
    "${pin[@]}" "$build/bench/$bench" 2>&1 | grep '^ratio ' | sed "s/^/$bench /" >>"$out" || true
  done
done
# Each ratio's values, sorted; the median is the middle one (the mean of the two for an even
# count).
sed -E -e 's/^([a-z_]+) ratio (.*) = ([0-9.e+-]+) \(goal: ([^:]*): .*/\1|\2|\3|\4/' \
  -e 's/^([a-z_]+) ratio (.*) = ([0-9.e+-]+)$/\1|\2|\3|none/' "$out" |
  sort -t'|' -k1,2 -k3,3g |
  awk -F'|' '
    function flush() {
      if (n == 0) return
      med = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
      printf "%s | %s | goal %s | median %.3g | spread %.2f | lowest %.3g | highest %.3g | runs %d\n",
             b, l, g, med, (v[1] > 0 ? v[n] / v[1] : 0), v[1], v[n], n
    }
    { if ($1 != b || $2 != l) { flush(); n = 0; b = $1; l = $2; g = $4 } v[++n] = $3 }
    END { flush() }'

#!/usr/bin/env bash
# Runs every libFuzzer harness of a fuzz build for SECONDS each, several at once, seeded with
# the tree's corpus. New inputs go to BUILD/corpus/<harness> (outside the tree), a crashing
# input to BUILD/findings/<harness>/, and each finding prints the commands that replay it.
#   scripts/run-fuzzers.sh BUILD SECONDS [JOBS]
set -uo pipefail
build=$1
seconds=$2
jobs=${3:-$(nproc)}
source_dir="$(cd "$(dirname "$0")/.." && pwd)"

mapfile -t harnesses < <(cd "$build/fuzz" && ls ./*_fuzzer | sed 's|^\./||; s|_fuzzer$||')
if [ ${#harnesses[@]} -eq 0 ]; then
  echo "no harnesses in $build/fuzz" >&2
  exit 1
fi

run_one() {
  local name=$1
  local corpus="$build/corpus/$name" findings="$build/findings/$name" log="$build/logs/$name.log"
  mkdir -p "$corpus" "$findings" "$build/logs"
  touch "$log.start"
  # The first folder receives what the run finds; the tree's seeds are only read.
  "$build/fuzz/${name}_fuzzer" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus" "$source_dir/fuzz/corpus/$name" >"$log" 2>&1
}

export -f run_one
export build seconds source_dir
printf '%s\n' "${harnesses[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}' || true

failed=0
for name in "${harnesses[@]}"; do
  log="$build/logs/$name.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  found=$(find "$build/corpus/$name" -type f | wc -l)
  mapfile -t artifacts < <(find "$build/findings/$name" -type f -newer "$log.start" 2>/dev/null)
  if [ ${#artifacts[@]} -eq 0 ] && grep -q '^Done [0-9]* runs' "$log"; then
    echo "fuzz $name: ${runs:-?} runs, no finding; corpus $build/corpus/$name holds $found inputs"
    continue
  fi
  failed=1
  echo "fuzz $name: FINDING (log: $log)"
  grep -m1 -E '^==[0-9]+==ERROR|runtime error|fuzz finding|deadly signal|Timeout|out-of-memory' \
    "$log" | sed 's/^/    /'
  for artifact in "${artifacts[@]}"; do
    echo "    replay: $build/fuzz/${name}_fuzzer $artifact"
    echo "    or, in a plain build: build/default/fuzz/${name}_replay $artifact"
  done
done
exit $failed

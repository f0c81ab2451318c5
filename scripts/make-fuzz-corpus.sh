#!/usr/bin/env bash
# Writes the seed corpora of the fuzz harnesses into fuzz/corpus/<harness>/ with the generator
# fuzz/MakeCorpus.cpp, built in the default preset. Run it after changing an input layout and
# commit what it writes.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default --target zufuzz_make_corpus -j "${JOBS:-4}" >/dev/null
rm -rf fuzz/corpus
build/default/fuzz/zufuzz_make_corpus fuzz/corpus
for dir in fuzz/corpus/*/; do
  echo "$(basename "$dir"): $(find "$dir" -type f | wc -l) seeds"
done

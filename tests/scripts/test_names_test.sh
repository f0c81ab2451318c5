#!/usr/bin/env bash
# Every CTest name of the build is short and the same on every build: GoogleTest's own
# "Prefix/Suite.Test/Case" with a case named by its `name`, never the bytes of a parameter nor
# its index.
set -euo pipefail
build_dir=$1
names=$(ctest --test-dir "$build_dir" -N | sed -n 's/^ *Test *#[0-9]*: //p')
bad=$(grep -vE '^([a-z_]+|[A-Za-z0-9_]+(/[A-Za-z0-9_]+)?\.[A-Za-z0-9_]+(/[A-Za-z][A-Za-z0-9_]*)?)$' \
      <<< "$names" || true)
if [ -n "$bad" ]; then
  echo "test names that are not short and stable:" >&2
  echo "$bad" >&2
  exit 1
fi
echo "$(wc -l <<< "$names") test names checked"

#!/usr/bin/env bash
# check-clang-format.sh SOURCE_DIR [FILE...]: fails, naming each file and what clang-format
# would change, when clang-format (with SOURCE_DIR/.clang-format) would reformat a C++ file:
# the FILEs given, else every .cpp and .h that git tracks in SOURCE_DIR (every one below it but
# build/ outside a git checkout). clang-format -i FILE makes a file so.
set -euo pipefail
source_dir=$1
shift
if ! command -v clang-format >/dev/null; then
  echo "check-clang-format: clang-format not found (Debian package clang-format)" >&2
  exit 1
fi
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git -C "$source_dir" ls-files -- '*.cpp' '*.h' | sed "s|^|$source_dir/|")
  else
    mapfile -t files < <(find "$source_dir" -path "$source_dir/build" -prune -o \
                              -type f \( -name '*.cpp' -o -name '*.h' \) -print)
  fi
fi
# Runs of 32 files, as many at a time as there are processors; the complaints
# ("FILE:LINE:COLUMN: error: ...") name the files.
status=0
complaints=$(printf '%s\0' "${files[@]}" |
             xargs -0 -n 32 -P "$(nproc)" clang-format --dry-run -Werror \
                   --style="file:$source_dir/.clang-format" 2>&1 >/dev/null) || status=$?
mapfile -t drifted < <(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' \
                       <<< "$complaints" | sort -u)
if [ "$status" -ne 0 ] && [ ${#drifted[@]} -eq 0 ]; then
  echo "check-clang-format: clang-format failed:" >&2
  echo "$complaints" >&2
  exit 1
fi
if [ ${#drifted[@]} -gt 0 ]; then
  for file in "${drifted[@]}"; do
    echo "check-clang-format: $file is not as clang-format writes it:" >&2
    clang-format --style="file:$source_dir/.clang-format" "$file" | diff -u "$file" - >&2 || true
  done
  exit 1
fi
echo "check-clang-format: ${#files[@]} files as clang-format writes them"

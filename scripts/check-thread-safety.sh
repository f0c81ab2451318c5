#!/usr/bin/env bash
# clang's thread-safety analysis (-Wthread-safety -Werror, syntax only) over C++ sources, with
# the compile flags of the service's sources that CMake wrote into FLAGS (a clang response
# file). Prints clang's messages for every file that fails, and exits 1 when any does.
#   scripts/check-thread-safety.sh FLAGS SOURCE...
set -euo pipefail
flags=$1
shift
clang=$(command -v clang++ || true)
if [ -z "$clang" ]; then
  echo "check-thread-safety.sh: clang++ is missing (scripts/install-deps.sh installs clang)" >&2
  exit 1
fi
# As many at a time as there are processors: the files are independent, and the check is one of
# the longest cases of the quick default run.
printf '%s\0' "$@" |
  xargs -0 -n 1 -P "$(nproc)" "$clang" "@$flags" -fsyntax-only -Wthread-safety -Werror
echo "thread-safety analysis: $# files clean"

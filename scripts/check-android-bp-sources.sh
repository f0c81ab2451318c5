#!/usr/bin/env bash
# check-android-bp-sources.sh SOURCE_DIR DEVICE_SOURCES [ANDROID_BP]: keeps Android.bp in step
# with the CMake build.
#
# DEVICE_SOURCES (written by CMake, cmake/DeviceSources.cmake) has one line "MODULE PATH" for
# every source CMake builds into the device flavour of a module (libzudiagnoseservice,
# zudiagnosed), PATH relative to SOURCE_DIR. Each such module's srcs in Android.bp must be
# exactly those; every file Android.bp names in srcs must exist, every include folder it names
# must exist, and every corpus pattern must match a file.
set -euo pipefail
root="$1"
list="$2"
bp="${3:-$root/Android.bp}"

# "MODULE KIND VALUE" for every srcs entry (src), include folder (dir) and corpus pattern (glob)
# of Android.bp, as bpfmt writes it: one entry a line, or a one-entry list on the key's line.
entries=$(awk '
  /^[a-z_]+ \{/ { module = ""; key = ""; next }
  /^    name: "/ { split($0, q, "\""); module = q[2]; next }
  /^    [a-z_]+: \[/ {
    split($1, k, ":"); key = k[1]
    if ($0 ~ /\]/) { line = $0; key_line(line); key = "" }
    next
  }
  key != "" && /^    \]/ { key = ""; next }
  key != "" && /^ *\/\// { next }
  key != "" && /"/ { key_line($0) }
  function key_line(text,   parts, n, i) {
    n = split(text, parts, "\"")
    for (i = 2; i <= n; i += 2) {
      if (key == "srcs") print module, "src", parts[i]
      else if (key ~ /include_dirs$/) print module, "dir", parts[i]
      else if (key == "corpus") print module, "glob", parts[i]
    }
  }
' "$bp")

failures=0
fail() {
  echo "check-android-bp-sources: $*" >&2
  failures=$((failures + 1))
}

while read -r module kind value; do
  case "$kind" in
    src) [ -f "$root/$value" ] || fail "$module names $value, which does not exist" ;;
    dir) [ -d "$root/$value" ] || fail "$module names the folder $value, which does not exist" ;;
    glob) compgen -G "$root/$value" >/dev/null || fail "$module: corpus $value matches no file" ;;
  esac
done <<<"$entries"

bp_sources=$(awk '$2 == "src" { print $1, $3 }' <<<"$entries" | sort -u)
cmake_sources=$(sort -u "$list")
[ -n "$cmake_sources" ] || fail "$list lists no source"
while read -r module path; do
  [ -n "$module" ] || continue
  grep -qxF "$module $path" <<<"$bp_sources" ||
    fail "$module: CMake builds $path for the device, Android.bp does not name it"
done <<<"$cmake_sources"
for module in $(awk '{ print $1 }' <<<"$cmake_sources" | sort -u); do
  while read -r name path; do
    [ "$name" = "$module" ] || continue
    grep -qxF "$module $path" <<<"$cmake_sources" ||
      fail "$module: Android.bp names $path, CMake's device flavour does not build it"
  done <<<"$bp_sources"
done

if [ "$failures" -ne 0 ]; then
  echo "check-android-bp-sources: $failures difference(s) between $bp and the CMake build" >&2
  exit 1
fi
echo "check-android-bp-sources: $bp names the $(wc -l <<<"$cmake_sources") device sources" \
  "CMake builds, and every file it names exists"

#!/usr/bin/env bash
# check-real-binder-headers.sh SOURCE_DIR DEVICE_INCLUDE_DIR MODULE... [-- EXTRA_SOURCE...]:
# compiles every source Android.bp names for each MODULE with clang++ -fsyntax-only -Werror
# against AOSP's real libbinder headers (Debian's android-platform-frameworks-native-headers)
# and Debian's libutils, liblog, libcutils and libbase headers, all under /usr/include/android.
#
# No stand-in binder header is on the path: DEVICE_INCLUDE_DIR holds only what a device has
# and Debian lacks (the maker's libzudiagnose and libzuf headers, bionic's
# <sys/system_properties.h>, the WaitForProperty declaration bionic gives libbase). Each
# module's own folders come as Soong gives them: the source folder, local_include_dirs, and
# the export_include_dirs of every module of this file. libc++ includes <memory>, <vector>
# and <limits> where libstdc++ does not, and the real Parcel.h relies on that, so they are
# included first. EXTRA_SOURCE files (relative to SOURCE_DIR or absolute) are compiled the same
# way, so a planted mismatch is seen to fail.
set -euo pipefail
root="$1"
device_include="$2"
shift 2
modules=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  modules+=("$1")
  shift
done
[ $# -gt 0 ] && shift
extra=("$@")
platform="${ANDROID_PLATFORM_INCLUDE_DIR:-/usr/include/android}"
bp="$root/Android.bp"

if [ ! -f "$platform/binder/IServiceManager.h" ]; then
  echo "check-real-binder-headers: $platform/binder holds no libbinder headers:" \
    "install android-platform-frameworks-native-headers" >&2
  exit 1
fi
if [ ! -f "$platform/private/android_filesystem_config.h" ]; then
  echo "check-real-binder-headers: no $platform/private/android_filesystem_config.h:" \
    "install android-platform-system-core-headers" >&2
  exit 1
fi

# "MODULE KEY VALUE" for srcs, local_include_dirs and export_include_dirs, as bpfmt writes them.
entries=$(awk '
  /^[a-z_]+ \{/ { module = ""; key = ""; next }
  /^    name: "/ { split($0, q, "\""); module = q[2]; next }
  /^    [a-z_]+: \[/ {
    split($1, k, ":"); key = k[1]
    if ($0 ~ /\]/) { emit($0); key = "" }
    next
  }
  key != "" && /^    \]/ { key = ""; next }
  key != "" && /^ *\/\// { next }
  key != "" && /"/ { emit($0) }
  function emit(text,   parts, n, i) {
    if (key != "srcs" && key != "local_include_dirs" && key != "export_include_dirs") return
    n = split(text, parts, "\"")
    for (i = 2; i <= n; i += 2) print module, key, parts[i]
  }
' "$bp")

exported=()
while read -r _ dir; do exported+=(-I "$root/$dir"); done \
  < <(awk '$2 == "export_include_dirs" { print $1, $3 }' <<<"$entries")

# "FLAGS... SOURCE" per line, one for each source to compile.
jobs_file=$(mktemp)
trap 'rm -f "$jobs_file"' EXIT
for module in "${modules[@]}"; do
  local_dirs=(-I "$root")
  while read -r dir; do local_dirs+=(-I "$root/$dir"); done \
    < <(awk -v m="$module" '$1 == m && $2 == "local_include_dirs" { print $3 }' <<<"$entries")
  sources=$(awk -v m="$module" '$1 == m && $2 == "srcs" { print $3 }' <<<"$entries")
  if [ -z "$sources" ]; then
    echo "check-real-binder-headers: Android.bp has no sources for $module" >&2
    exit 1
  fi
  for source in $sources; do
    echo "${local_dirs[*]} ${exported[*]} $root/$source" >>"$jobs_file"
  done
done
for source in "${extra[@]}"; do
  case "$source" in /*) ;; *) source="$root/$source" ;; esac
  echo "-I $root ${exported[*]} $source" >>"$jobs_file"
done

count=$(wc -l <"$jobs_file")
# shellcheck disable=SC2016
if ! xargs -P "${JOBS:-4}" -L 1 sh -c '
  device_include=$0 platform=$1
  shift
  clang++ -std=c++17 -fsyntax-only -Werror -Wall -Wextra -Wno-unused-parameter \
    -include memory -include vector -include limits "$@" -I "$device_include" \
    -isystem "$platform" 2>&1 ||
    { echo "check-real-binder-headers: ${*##* } fails against the real headers"; exit 1; }' \
  "$device_include" "$platform" <"$jobs_file"; then
  echo "check-real-binder-headers: a source of ${modules[*]} ${extra[*]} fails against the real" \
    "libbinder headers" >&2
  exit 1
fi
echo "check-real-binder-headers: the $count sources of ${modules[*]} ${extra[*]} compile against" \
  "the real libbinder headers"

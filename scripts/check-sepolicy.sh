#!/usr/bin/env bash
# check-sepolicy.sh [--keep] [--plant RULE | --drop REGEX] [SEPOLICY]: builds the device's policy for
# the daemon (SEPOLICY, by default the tree's sepolicy/) into AOSP's monolithic policy as a
# device build does, every neverallow enforced, and asks the compiled policy that it grants each
# access of the README's table (sepolicy/accesses, scripts/check-sepolicy-access.py).
# --plant adds RULE to a copy of the daemon's system_ext/private/zudiagnosed.te, --drop removes
# the lines matching REGEX from a copy of every file of SEPOLICY (its accesses included), so the
# check is seen to fail; --keep keeps the compiled
# policy (policy.bin, for the sesearch commands a failure prints) and says where. AOSP's system/sepolicy comes
# from $AOSP_SEPOLICY, else ../shared/aosp-sepolicy beside the source tree (for a git worktree,
# also beside its main tree); without one the check is skipped (exit 77), saying why.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
plant="" drop="" keep=false
while [ $# -gt 0 ]; do
  case "$1" in
    --plant) plant=$2; shift 2 ;;
    --drop) drop=$2; shift 2 ;;
    --keep) keep=true; shift ;;
    *) break ;;
  esac
done
device=${1:-$src/sepolicy}

skip() { echo "check-sepolicy: skipped: $*"; exit 77; }

# Sets aosp to AOSP's system/sepolicy, or skips.
find_aosp() {
  if [ -n "${AOSP_SEPOLICY:-}" ]; then
    [ -d "$AOSP_SEPOLICY/public" ] || skip "AOSP_SEPOLICY=$AOSP_SEPOLICY holds no AOSP sepolicy (public/)"
    aosp=$(cd "$AOSP_SEPOLICY" && pwd)
    return
  fi
  local candidates=("$(dirname "$src")/shared/aosp-sepolicy") common tree
  if common=$(git -C "$src" rev-parse --path-format=absolute --git-common-dir 2>/dev/null); then
    candidates+=("$(dirname "$(dirname "$common")")/shared/aosp-sepolicy")
  fi
  for tree in "${candidates[@]}"; do
    if [ -d "$tree/public" ]; then
      aosp=$(cd "$tree" && pwd)
      return
    fi
  done
  skip "no AOSP sepolicy: AOSP_SEPOLICY is not set and ${candidates[*]} do not exist"
}
find_aosp

for tool in m4 checkpolicy matchpathcon; do
  command -v "$tool" >/dev/null ||
    { echo "check-sepolicy: $tool not found (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
/usr/bin/python3 -c 'import setools' 2>/dev/null ||
  { echo "check-sepolicy: setools not found (Debian package setools)" >&2; exit 1; }

work=$(mktemp -d)
if $keep; then
  echo "check-sepolicy: the compiled policy goes to $work/policy.bin"
else
  trap 'rm -rf "$work"' EXIT
fi
if [ -n "$plant$drop" ]; then
  cp -r "$device" "$work/sepolicy"
  device=$work/sepolicy
  if [ -n "$drop" ]; then
    while IFS= read -r file; do
      { grep -vE -- "$drop" "$file" || true; } > "$file.kept"
      mv "$file.kept" "$file"
    done < <(find "$device" -type f)
  fi
  [ -z "$plant" ] || echo "$plant" >> "$device/system_ext/private/zudiagnosed.te"
fi

# The device's folders as a device build adds them: system_ext's public and private policy
# (SYSTEM_EXT_PUBLIC_SEPOLICY_DIRS, SYSTEM_EXT_PRIVATE_SEPOLICY_DIRS), then the vendor's
# (BOARD_VENDOR_SEPOLICY_DIRS).
folders=("$aosp/public" "$aosp/private" "$aosp/vendor"
         "$device/system_ext/public" "$device/system_ext/private" "$device/vendor")
# AOSP's order: each of these files from every folder that has it, then every folder's *.te
# (sorted), then the rest.
inputs=()
add_each() {
  local name folder
  for name in "$@"; do
    for folder in "${folders[@]}"; do
      [ -f "$folder/$name" ] && inputs+=("$folder/$name")
    done
  done
  return 0
}
add_each security_classes initial_sids access_vectors global_macros neverallow_macros \
         mls_macros mls_decl mls policy_capabilities te_macros attributes ioctl_defines ioctl_macros
for folder in "${folders[@]}"; do
  while IFS= read -r te; do inputs+=("$te"); done < <(find "$folder" -maxdepth 1 -name '*.te' | LC_ALL=C sort)
done
add_each roles_decl roles users initial_sid_contexts fs_use genfs_contexts port_contexts

# A user build of a device launched with Treble on Android 13: every neverallow applies,
# those of full Treble, of compatible properties and of the properties' owners included.
m4 --fatal-warnings -s -D mls_num_sens=1 -D mls_num_cats=1024 -D target_build_variant=user \
   -D target_with_dexpreopt=false -D target_arch=arm64 -D target_with_asan=false \
   -D target_with_native_coverage=false -D target_full_treble=true \
   -D target_compatible_property=true -D target_exclude_build_test=false \
   -D target_requires_insecure_execmem_for_swiftshader=false \
   -D target_enforce_debugfs_restriction=true -D target_enforce_sysprop_owner=true \
   -D target_treble_sysprop_neverallow=true -D target_recovery=false \
   "${inputs[@]}" > "$work/policy.conf"
if ! checkpolicy -M -c 30 -o "$work/policy.bin" "$work/policy.conf" > "$work/checkpolicy.log" 2>&1; then
  echo "check-sepolicy: $device does not build into AOSP's policy ($aosp):" >&2
  cat "$work/checkpolicy.log" >&2
  exit 1
fi
echo "check-sepolicy: $device builds into AOSP's policy ($aosp) with every neverallow"

contexts() {
  local name=$1 folder found=()
  for folder in "$aosp/private" "$aosp/vendor" "${folders[@]:3}"; do
    [ -f "$folder/$name" ] && found+=("$folder/$name")
  done
  printf '%s\n' "${found[@]}"
}
mapfile -t file_contexts < <(contexts file_contexts)
cat "${file_contexts[@]}" > "$work/file_contexts"
mapfile -t property_contexts < <(contexts property_contexts)
mapfile -t service_contexts < <(contexts service_contexts)
/usr/bin/python3 "$src/scripts/check-sepolicy-access.py" "$work/policy.bin" "$device/accesses" \
  "$src/README.md" --file-contexts "$work/file_contexts" \
  --property-contexts "${property_contexts[@]}" --service-contexts "${service_contexts[@]}"

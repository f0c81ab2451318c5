#!/usr/bin/env bash
# check-member-map.sh SOURCE_DIR [HEADER]: the map at the top of include/ZuDiagnoseService.h
# (HEADER) says which file defines which member of the service; fails, naming each, when a
# listed member is not defined in its file or a member defined in service/, store/, capture/ or
# collect/ is not listed with its file.
set -euo pipefail
source_dir=$1
header=${2:-$source_dir/include/ZuDiagnoseService.h}
# The map's rows: "//   FILE   member, member," and continuation rows of members only.
listed=$(sed -n '/^\/\/ Where each member is defined/,/^\/\/ The remote operations/p' "$header" |
         sed -n 's|^//   *||p' |
         awk '$1 ~ /\.cpp$/ { file = $1; $1 = "" } { gsub(/,/, " "); for (i = 1; i <= NF; ++i) if ($i != "") print file, $i }' |
         sort -u)
defined=$(cd "$source_dir" &&
          grep -rHoE --include='*.cpp' '^([^/ ].*)?ZuDiagnoseService::~?[A-Za-z_]+\(' \
               service store capture collect |
          sed -E 's|^([^:]*):.*ZuDiagnoseService::(~?[A-Za-z_]+)\($|\1 \2|' | sort -u)
status=0
while read -r file member; do
  [ -n "$file" ] || continue
  echo "check-member-map: $member is listed for $file, which does not define it" >&2
  status=1
done < <(comm -23 <(echo "$listed") <(echo "$defined"))
while read -r file member; do
  [ -n "$file" ] || continue
  echo "check-member-map: $file defines $member, which the map does not list there" >&2
  status=1
done < <(comm -13 <(echo "$listed") <(echo "$defined"))
[ "$status" -eq 0 ] && echo "check-member-map: $(wc -l <<< "$listed") members where the map says"
exit "$status"

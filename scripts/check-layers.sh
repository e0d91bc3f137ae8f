#!/usr/bin/env bash
# Fails when a product file includes a folder of its own layer or one above it: includes point down
# only, so no folder can depend on one that depends on it.
set -euo pipefail
cd "$(dirname "$0")/.."

# Rank of each folder; a file may include its own folder and folders of a lower rank.
declare -A rank=(
  [engine]=0 [reportdef]=0 [paradox]=0
  [common]=1
  [common/gui]=2 [datamodule]=2
  [dbwidgets]=3 [labels]=3
  [labels/gui]=4
  [editor]=5 [tools]=5
  [app]=6
  [bench]=7 [help]=7
)

folder_of() { # the longest ranked folder that holds the path
  local path=$1 best=""
  for f in "${!rank[@]}"; do
    case "$path" in "$f"/*) [ ${#f} -gt ${#best} ] && best=$f ;; esac
  done
  echo "$best"
}

bad=0
while IFS= read -r file; do
  from=$(folder_of "$file")
  [ -n "$from" ] || continue
  while IFS= read -r inc; do
    to=$(folder_of "$inc")
    [ -n "$to" ] || continue
    [ "$to" = "$from" ] && continue
    if [ "${rank[$to]}" -ge "${rank[$from]}" ]; then
      echo "$file includes $inc: $to is not below $from"
      bad=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files -- '*.cpp' '*.h' | grep -v '^tests/')

[ $bad -eq 0 ] && echo "Every include points down."
exit $bad

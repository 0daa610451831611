#!/usr/bin/env bash
# Checks the layer rules: every `#include "x/..."` in src/<layer> names a layer
# that <layer> may use. The CMake libraries enforce the same rules at compile
# time; this script says which line breaks them, without a build.
#   scripts/check-includes.sh [SRC_DIR]    (default: src beside this script)
# Exits 1 and lists the offending lines when a rule is broken.
set -euo pipefail
src=${1:-"$(dirname "$0")/../src"}

# The layers each layer may include (its own folder always).
declare -A allowed=(
  [base]=""
  [platform]="base"
  [widgets]="base platform"
  [filelist]="base platform widgets"
  [tags]="base platform widgets"
  [rename]="base platform widgets tags"
  [cli]="base platform filelist tags rename"
  [app]="base platform widgets filelist tags rename cli"
)

status=0
for dir in "$src"/*/; do
  layer=$(basename "$dir")
  if [[ -z ${allowed[$layer]+set} ]]; then
    echo "src/$layer: not a known layer" >&2
    status=1
    continue
  fi
  may=" $layer ${allowed[$layer]} "
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    text=${rest#*:}
    target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"$text")
    if [[ $target != */* ]]; then
      echo "${file#"$src"/}:$line: include \"$target\" names no layer" >&2
      status=1
      continue
    fi
    used=${target%%/*}
    if [[ $may != *" $used "* ]]; then
      echo "${file#"$src"/}:$line: $layer may not include \"$target\"" >&2
      status=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$dir" \
             --include='*.h' --include='*.cpp' || true)
done
exit $status

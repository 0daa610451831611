#!/usr/bin/env bash
# scripts/check-includes.sh on the real tree, and on small trees that break one
# rule each: each must be refused, naming the file, the line and the include.
set -euo pipefail
script=$1
real_src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$script" "$real_src" || fail "the source tree breaks the layer rules"

# layer, file, include, expected message
cases=(
  'base|Posix.h|platform/Platform.h|base may not include "platform/Platform.h"'
  'platform|ErrorReport.h|app/MainContext.h|platform may not include "app/MainContext.h"'
  'filelist|AddFolder.cpp|tags/TagDump.h|filelist may not include "tags/TagDump.h"'
  'tags|TagActions.cpp|filelist/FileListModel.h|tags may not include "filelist/FileListModel.h"'
  'rename|RenameJobs.cpp|cli/CommandLine.h|rename may not include "cli/CommandLine.h"'
  'cli|CommandLine.cpp|widgets/Skin.h|cli may not include "widgets/Skin.h"'
  'cli|CommandLine.cpp|app/MainContext.h|cli may not include "app/MainContext.h"'
  'widgets|Skin.cpp|filelist/FileListModel.h|widgets may not include "filelist/FileListModel.h"'
  'app|Form1.cpp|Local.h|include "Local.h" names no layer'
)
for row in "${cases[@]}"; do
  IFS='|' read -r layer file include expected <<<"$row"
  tree=$work/$layer-${include//\//_}
  mkdir -p "$tree/base" "$tree/$layer"
  printf '#pragma once\n\n#include <QString>\n#include "base/Fine.h"\n#include "%s"\n' \
    "$include" >"$tree/$layer/$file"
  if out=$("$script" "$tree" 2>&1); then
    fail "$layer including $include was accepted"
  fi
  [[ $out == *"$layer/$file:5: $expected"* ]] || fail "for $layer/$file: got '$out'"
done

# Allowed includes pass: rename on tags, app on everything.
tree=$work/allowed
mkdir -p "$tree/rename" "$tree/app"
printf '#include "tags/TagDump.h"\n#include "base/FileRoutines.h"\n' >"$tree/rename/A.cpp"
printf '#include "cli/CommandLine.h"\n#include "app/Form2.h"\n' >"$tree/app/B.cpp"
"$script" "$tree" || fail "allowed includes were refused"
echo "PASS"

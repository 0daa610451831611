#!/usr/bin/env bash
# The command line's peak memory and time over a tree of many small files:
#   scripts/bench/cli-memory.sh [--files N] [--tree DIR] [--from DIR] [--out DIR]
#                               [--build DIR] [--program PATH] [--dry-run-only]
# Runs the real velmora three times over the tree (default
# $TMPDIR/velmora-bench/many-N, made with make-many.sh from --from, default
# $TMPDIR/velmora-bench/small-300, when it does not exist): a dry run, a run into
# an empty output folder, and one with --folders "{DateTimeOriginal:%Y}/
# {DateTimeOriginal:%m}", each with --tag Model --tag DateTimeOriginal. ExifTool
# is the tests' stand-in (tests/support/FakeExifTool.h) answering every file
# with one real listing, made by running exiftool once on a file of the tree,
# with dates of its own; ExifTool's tag names come from the real one. Each run
# starts with an empty cache folder. For each run: the peak memory of the
# velmora process alone (VmHWM at its exit; ExifTool's processes not counted),
# the time and the disk the output takes; the output (under --out, default
# $TMPDIR/velmora-bench/cli-out) is removed after each run. Ends with one TARGET
# line: the highest peak against 300 MB. N defaults to 1,000,000; the benchmark
# is built in --build (default build-bench); --program measures another
# velmora instead (an earlier build, for a baseline); --dry-run-only leaves
# the two runs that copy out. Runs under nice.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo="$PWD"
files=1000000
base="${TMPDIR:-/tmp}/velmora-bench"
tree="" from="$base/small-300" out="$base/cli-out" build=build-bench program="" dryOnly=0
while (($#)); do
  case $1 in
    --files) files=$2; shift 2 ;;
    --tree) tree=$2; shift 2 ;;
    --from) from=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --program) program=$2; shift 2 ;;
    --dry-run-only) dryOnly=1; shift ;;
    -h|--help) sed -n '2,20p' "$0"; exit 0 ;;
    *) echo "cli-memory.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[[ "$files" =~ ^[1-9][0-9]*$ ]] || { echo "cli-memory.sh: --files needs a positive number" >&2; exit 2; }
tree=${tree:-$base/many-$files}
[[ "$build" == /* ]] || build="$repo/$build"
limitMb=300

realExifTool=$(command -v exiftool) || { echo "cli-memory.sh: exiftool is not installed" >&2; exit 1; }
if [ ! -d "$tree" ]; then
  echo "making $tree ($files files from $from); free on its disk: $(df -h --output=avail "$(dirname "$tree")" | tail -1)"
  nice -n 10 scripts/bench/make-many.sh --files "$files" "$from" "$tree"
fi
if [ -e "$out" ] && [ -n "$(ls -A "$out" 2>/dev/null)" ]; then
  echo "cli-memory.sh: $out is not empty" >&2
  exit 1
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_BENCH=ON >/dev/null
nice -n 10 cmake --build "$build" -j2 -t velmora bench_cli_peak
velmora=${program:-$build/velmora}
peak="$build/bench/cli/bench_cli_peak"

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-cli-memory.XXXXXX")
trap 'rm -rf "$work" "$out"' EXIT
mkdir -p "$work/fake" "$work/bin"
"$peak" --write-fake "$work/fake" >/dev/null
# The stand-in reads the files (ExifTool's stay-open mode); the real ExifTool
# says its version and tag names, which the stand-in claims too.
cat >"$work/bin/exiftool" <<SCRIPT
#!/bin/sh
case "\$1" in
  -stay_open) exec "$work/fake/exiftool" "\$@" ;;
  *) exec "$realExifTool" "\$@" ;;
esac
SCRIPT
chmod +x "$work/bin/exiftool"
first=$(find "$tree" -type f -name '*.jpg' -print -quit)
[ -n "$first" ] || { echo "cli-memory.sh: no .jpg in $tree" >&2; exit 1; }
"$realExifTool" "$first" >"$work/listing.txt"
export VELMORA_FAKE_EXIFTOOL_LISTING="$work/listing.txt"
VELMORA_FAKE_EXIFTOOL_VERSION=$("$realExifTool" -ver)
export VELMORA_FAKE_EXIFTOOL_VERSION
export PATH="$work/bin:$PATH"
export QT_QPA_PLATFORM=offscreen

listed=$(find "$tree" -type f | wc -l)
echo "tree: $tree, $listed files, $(du -sh "$tree" | cut -f1) on disk ($(du -sh --apparent-size "$tree" | cut -f1) apparent); listing of $(wc -l <"$work/listing.txt") lines, $(wc -c <"$work/listing.txt") bytes"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
peaks=()
run() {
  local what=$1
  shift
  rm -rf "$work/cache"
  mkdir -p "$work/cache"
  local line
  line=$(XDG_CACHE_HOME="$work/cache" nice -n 10 "$peak" --stdout "$work/stdout" -- \
    "$velmora" "$tree" --output "$out" --tag Model --tag DateTimeOriginal --quiet "$@")
  local kb=${line#peak_kb=}
  kb=${kb%% *}
  local rest=${line#* }
  local lines
  lines=$(wc -l <"$work/stdout")
  local disk="none"
  if [ -d "$out" ]; then
    disk="$(find "$out" -type f | wc -l) files, $(du -sh "$out" | cut -f1)"
  fi
  printf '  %-22s peak %7.1f MB  %s  stdout %s lines  output: %s  load %s\n' "$what" \
    "$(awk -v kb="$kb" 'BEGIN { print kb / 1024 }')" "$rest" "$lines" "$disk" "$(cut -d' ' -f1 /proc/loadavg)"
  tail -1 "$work/stdout" | cut -c1-200 | sed 's/^/      /'
  peaks+=("$kb")
  rm -rf "$out"
}
run "dry run" --dry-run
if ((!dryOnly)); then
  run "run"
  run "run --folders Y/m" --folders "{DateTimeOriginal:%Y}/{DateTimeOriginal:%m}"
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
highest=0
for kb in "${peaks[@]}"; do ((kb > highest)) && highest=$kb; done
highMb=$(awk -v kb="$highest" 'BEGIN { print kb / 1024 }')
verdict=$(awk -v mb="$highMb" -v limit="$limitMb" 'BEGIN { print (mb <= limit) ? "met" : "NOT MET" }')
printf 'TARGET command line, %s files: peak memory %.1fMB, the highest of %d runs (at most %dMB): %s\n' \
  "$listed" "$highMb" "${#peaks[@]}" "$limitMb" "$verdict"

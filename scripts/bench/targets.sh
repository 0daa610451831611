#!/usr/bin/env bash
# Measures every speed and memory target in one go and ends with one line per
# target: what, the figure (min/median/max of the per-round ratios), the limit
# and whether it is met.
#   scripts/bench/targets.sh [--files N] [--rounds R] [--photos DIR] [--many N]
#                            [--many-from DIR] [--dir DIR] [--per-file N]
#                            [--collisions N]
#                            [--setting KEY=VALUE]... [--cli-arg ARG]...
#                            [--build BUILDDIR] [--import-photos DIR] [--no-import]
#                            [--scale-sizes "N..."] [--scale-cap SECONDS] [--no-scale]
#                            [--million-files N] [--no-million] [--free-disk]
#  1. bench_window on N photos of realistic size (default 300, made by
#     make-photos.sh unless --photos names a folder of them), R interleaved
#     rounds (default 3): the whole job in the window and from the command line
#     against ExifTool's one pass, the two-core read floor and cp; the rename
#     phase's window-thread CPU per file. --setting and --cli-arg go to it.
#     Then the same on 300 tiny JPEGs (a few kB, copies almost free), so the
#     rename phase's figure shows without the waiting on large copies.
#  2. bench_listings on the same photos, R rounds: extraction after a restart
#     against the first.
#  3. bench_window --memory: many files (default 100,000, derived by
#     make-many.sh from 300 photos made with --small) listed and read in one
#     program start: the peak memory.
#  4. bench_window --collisions: N tiny files (default 10,000) that all get one
#     name, "Keep all: add a number" against the default replace, in the window
#     and on the command line, R interleaved rounds (at most 1.3x).
#  5. import.sh: a card of 2,000 photos of realistic size imported with
#     --only-new --folders into an archive of 20,000 photos in year/month folders
#     that holds 1,800 of them, against reading the card's tags plus cp of the
#     200 new (at most 1.2x), and sorting into folders against the flat run
#     (at most 1.1x); R rounds. The archive needs about 50 GB in DIR (said
#     before it is made, kept for the next run); --import-photos names a folder
#     of 2,000 photos for the card, --no-import leaves this step out.
#  6. startup.sh: from launch to a window that takes input against a bare Qt
#     window (at most 1.5x), and to the first command-line output against
#     `true`, on a private Xvfb server.
#  7. bench_scale at --scale-sizes (default "10000 100000 1000000"), R rounds,
#     each step given up after --scale-cap seconds (default 300): every engine
#     step's growth exponent between the last two sizes (at most 1.1) and the
#     folder walk against find at the largest size (at most 2x). Its trees of
#     empty files (about 1.2 million inodes) are made and removed by it;
#     --no-scale leaves this step out.
#  8. bench_window --million on --million-files files (default 1,000,000,
#     derived by make-many.sh from the 300 small photos; about 17 GB in DIR,
#     kept for the next run): the window listing, reading (the tests' stand-in
#     ExifTool with one real listing), previewing and scrolling them; each
#     action's longest stall of the event loop (at most 100 ms) and the peak
#     memory after listing and reading (at most 1 GB). --no-million leaves it
#     out.
#  9. cli-memory.sh on the same files: the command line's peak memory in a dry
#     run, a run and a run into year/month folders (at most 300 MB); the
#     copies (about 17 GB for a million) go to DIR/cli-out and are removed
#     after each run. Left out with --no-million.
# Generated files go to DIR (default $TMPDIR or /tmp, under velmora-bench) and
# are kept there for the next run; the logs go to DIR/logs. With --free-disk
# the two large ones are not kept: the import archive (about 50 GB) goes once
# import.sh is done, and the million files (about 17 GB, made after it) once
# steps 8 and 9 are; a million files kept from before go at the start when
# the import runs. Then the run needs about the archive plus the card at
# most at any time, rather than all of it at once. The benchmarks are
# built in BUILDDIR (default build-bench). Exits non-zero when a benchmark
# failed (a check of its outputs, or a tool); a target not met is reported, not
# a failure.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo="$PWD"

files=300
rounds=3
photos=""
many=100000
manyFrom=""
dir="${TMPDIR:-/tmp}/velmora-bench"
perFile=100
collisions=10000
build=build-bench
windowArgs=()
importPhotos=""
doImport=1
scaleSizes="10000 100000 1000000"
scaleCap=300
doScale=1
millionFiles=1000000
doMillion=1
freeDisk=0
while [ $# -gt 0 ]; do
  case "$1" in
    --files) files="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --photos) photos="$2"; shift 2 ;;
    --many) many="$2"; shift 2 ;;
    --many-from) manyFrom="$2"; shift 2 ;;
    --dir) dir="$2"; shift 2 ;;
    --per-file) perFile="$2"; shift 2 ;;
    --collisions) collisions="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --import-photos) importPhotos="$2"; shift 2 ;;
    --no-import) doImport=0; shift ;;
    --scale-sizes) scaleSizes="$2"; shift 2 ;;
    --scale-cap) scaleCap="$2"; shift 2 ;;
    --no-scale) doScale=0; shift ;;
    --million-files) millionFiles="$2"; shift 2 ;;
    --no-million) doMillion=0; shift ;;
    --free-disk) freeDisk=1; shift ;;
    --setting|--cli-arg) windowArgs+=("$1" "$2"); shift 2 ;;
    -h|--help) sed -n '2,63p' "$0"; exit 0 ;;
    *) echo "targets.sh: unknown option $1 (--help)" >&2; exit 2 ;;
  esac
done
mkdir -p "$dir/logs"
dir="$(cd "$dir" && pwd)"
logs="$dir/logs"

scripts/deps.sh --test
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_BENCH=ON \
    >/dev/null
fi
cmake --build "$build" -j "$(nproc)" -t velmora bench_window bench_listings bench_scale
export QT_QPA_PLATFORM=offscreen

# A folder of generated files is reused when it holds what was asked for.
count() { find "$1" -name 'photo-*.jpg' 2>/dev/null | wc -l; }
if [ -z "$photos" ]; then
  photos="$dir/photos-$files"
  if [ "$(count "$photos")" -ne "$files" ]; then
    rm -rf "$photos"
    scripts/bench/make-photos.sh --files "$files" "$photos"
  fi
fi
# A folder of N files derived from the small photos, made when missing.
makeMany() {
  local n="$1" target="$2"
  [ "$(count "$target")" -eq "$n" ] && return 0
  if [ -z "$manyFrom" ]; then
    manyFrom="$dir/small-300"
    if [ "$(count "$manyFrom")" -ne 300 ]; then
      rm -rf "$manyFrom"
      scripts/bench/make-photos.sh --small --files 300 "$manyFrom"
    fi
  fi
  rm -rf "$target"
  scripts/bench/make-many.sh --files "$n" "$manyFrom" "$target"
}
manyDir="$dir/many-$many"
makeMany "$many" "$manyDir"
millionDir="$dir/many-$millionFiles"
if [ "$doMillion" = 1 ]; then
  echo "The window at scale needs $millionFiles files in $millionDir (about 17 GB for a million)."
  if [ "$freeDisk" = 0 ]; then
    makeMany "$millionFiles" "$millionDir"
  elif [ "$doImport" = 1 ] && [ -d "$millionDir" ]; then
    echo "--free-disk: $millionDir is removed now and made again after the import"
    rm -rf "$millionDir"
  fi
fi

importArgs=()
[ "$freeDisk" = 0 ] || importArgs+=(--remove-archive)
load() { echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores, $(date -u +%H:%M:%S) UTC"; }
# Every step runs even when one before failed; a failure leaves a FAILED line.
step() { "$@" || echo "FAILED (exit $?): $*"; }
set +e
{
  echo "== bench_window: the whole job, $photos, $rounds rounds"
  load
  step "$build/bench/window/bench_window" --photos "$photos" --rounds "$rounds" \
    --per-file "$perFile" --dir "$dir" ${windowArgs[@]+"${windowArgs[@]}"}
  echo "== bench_window --tiny: the whole job on 300 tiny JPEGs, $rounds rounds"
  load
  step "$build/bench/window/bench_window" --tiny --files 300 --rounds "$rounds" --per-file 0 \
    --dir "$dir" ${windowArgs[@]+"${windowArgs[@]}"}
  echo "== bench_listings: extraction after a restart, $photos, $rounds rounds"
  load
  step "$build/bench/tags/bench_listings" "$photos" "$rounds"
  echo "== bench_window --memory: $manyDir"
  load
  step "$build/bench/window/bench_window" --memory "$manyDir" --dir "$dir"
  echo "== bench_window --collisions: $collisions files of one name, number against replace, $rounds rounds"
  load
  step "$build/bench/window/bench_window" --collisions "$collisions" --rounds "$rounds" --dir "$dir"
  if [ "$doImport" = 1 ]; then
    echo "== import.sh: a card into an archive with --only-new and --folders, $rounds rounds"
    load
    step scripts/bench/import.sh --dir "$dir" --build "$build" --rounds "$rounds" \
      ${importPhotos:+--photos "$importPhotos"} ${importArgs[@]+"${importArgs[@]}"}
  fi
  echo "== startup.sh: start-up against a bare Qt window and true"
  load
  step scripts/bench/startup.sh --build "$build"
  if [ "$doMillion" = 1 ]; then
    [ "$freeDisk" = 0 ] || step makeMany "$millionFiles" "$millionDir"
    echo "== bench_window --million: the window on $millionDir"
    load
    step "$build/bench/window/bench_window" --million "$millionDir" --dir "$dir"
    echo "== cli-memory.sh: the command line on $millionDir"
    load
    step scripts/bench/cli-memory.sh --files "$millionFiles" --tree "$millionDir" \
      --out "$dir/cli-out" --build "$build"
    if [ "$freeDisk" = 1 ]; then
      rm -rf "$millionDir"
      echo "--free-disk: removed $millionDir"
    fi
  fi
  if [ "$doScale" = 1 ]; then
    echo "== bench_scale: every step at $scaleSizes files, $rounds rounds"
    load
    # shellcheck disable=SC2086 # the sizes are separate arguments
    step "$build/bench/scale/bench_scale" --rounds "$rounds" --cap "$scaleCap" --dir "$dir" \
      $scaleSizes
  fi
  load
} 2>&1 | tee "$logs/targets-$(date -u +%Y%m%d-%H%M%S).log" | tee "$logs/last.log"
set -e

echo
echo "Targets (the whole log: $logs/last.log)"
grep '^TARGET' "$logs/last.log" | sed 's/^TARGET /  /' || true
if grep -q '^FAILED' "$logs/last.log"; then
  grep '^FAILED' "$logs/last.log"
  exit 1
fi

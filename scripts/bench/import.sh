#!/usr/bin/env bash
# Measures importing a memory card into an archive kept for years, from the
# command line:
#   scripts/bench/import.sh [--files N] [--archive N] [--new N] [--rounds R]
#                           [--photos DIR] [--dir DIR] [--build BUILDDIR]
#                           [--prepare-only] [--remove-archive]
# The card: N photos of realistic size (default 2,000, made by make-photos.sh
# unless --photos names a folder of them). The archive: --archive files
# (default 20,000) in year/month folders, holding copies of all but the last
# --new card photos (default 200) under other names, and photos derived from
# the card's by make-many.sh (their own dates and serials, same sizes) for the
# rest. The bench says how much disk it needs before making anything and
# keeps the archive in DIR for the next run (--remove-archive removes it at the
# end instead); --prepare-only makes the files and stops.
#  1. Only new photos: the card imported with --only-new --folders into the
#     archive. The first import (no hashes kept yet, so every archive file of a
#     size some card photo has is hashed) is timed once and reported beside.
#     Then R rounds, interleaved with the baseline: reading the card's tags
#     (a dry run of the same tags into a folder that does not exist, which
#     reads every file as the import does and copies nothing) plus copying the
#     new photos with cp and flushing. Before
#     every timed command the kept metadata is removed (the hashes are kept),
#     so each reads every card file with ExifTool; after every import its new
#     copies are removed again, so each round finds the same archive.
#     Target: later imports at most 1.2x the baseline.
#  2. Subfolders: the card copied into an empty folder flat and with --folders
#     year/month, R interleaved rounds, metadata kept from a first untimed run.
#     Target: at most 1.1x the flat run.
# Prints TARGET lines (min/median/max of the per-round ratios) like targets.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."

files=2000
archive=20000
new=200
rounds=3
photos=""
dir="${TMPDIR:-/tmp}/velmora-bench"
build=build-bench
prepareOnly=0
removeArchive=0
while [ $# -gt 0 ]; do
  case "$1" in
    --files) files="$2"; shift 2 ;;
    --archive) archive="$2"; shift 2 ;;
    --new) new="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --photos) photos="$2"; shift 2 ;;
    --dir) dir="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --prepare-only) prepareOnly=1; shift ;;
    --remove-archive) removeArchive=1; shift ;;
    -h|--help) sed -n '2,29p' "$0"; exit 0 ;;
    *) echo "import.sh: unknown option $1 (--help)" >&2; exit 2 ;;
  esac
done
mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"

count() { find "$1" -name '*.jpg' 2>/dev/null | wc -l; }
if [ -z "$photos" ]; then
  photos="$dir/photos-$files"
  if [ "$(count "$photos")" -ne "$files" ]; then
    rm -rf "$photos"
    scripts/bench/make-photos.sh --files "$files" "$photos"
  fi
fi
photos="$(cd "$photos" && pwd)"
mapfile -t card < <(find "$photos" -maxdepth 1 -name 'photo-*.jpg' | sort)
files=${#card[@]}
keep=$((files - new))
[ "$keep" -gt 0 ] && [ "$archive" -gt "$keep" ] ||
  { echo "import.sh: --new must be below the card's $files photos and --archive above the rest" >&2; exit 2; }

# Disk: the archive (as large per file as the card), a copy of the new photos
# and one flat copy of the card at a time.
cardBytes=$(du -sb "$photos" | cut -f1)
needBytes=$((cardBytes / files * archive + cardBytes + cardBytes / files * new))
archiveDir="$dir/archive-$archive-of-$files"
if [ "$(count "$archiveDir")" -ne "$archive" ]; then
  freeBytes=$(($(df -B1 --output=avail "$dir" | tail -1)))
  echo "import.sh: the archive and the copies need about $((needBytes / 1000000000)) GB in $dir;" \
    "$((freeBytes / 1000000000)) GB are free"
  if [ "$freeBytes" -lt "$needBytes" ]; then
    echo "import.sh: not enough disk for the archive; give --dir on a larger disk or fewer --archive" >&2
    exit 1
  fi
  rm -rf "$archiveDir"
  # Ten years of photos before the card's, in year/month folders.
  scripts/bench/make-many.sh --files $((archive - keep)) --start 1262304000 \
    --step $((315360000 / (archive - keep))) --by-month "$photos" "$archiveDir"
  # The card photos imported before, under names of their own, in the folder
  # of their capture month.
  exiftool -q -q -p '$FileName $DateTimeOriginal' -d '%Y/%m' "${card[@]:0:keep}" |
    while read -r name month; do
      mkdir -p "$archiveDir/$month"
      cp -p "$photos/$name" "$archiveDir/$month/IMG_${name#photo-}"
    done
  [ "$(count "$archiveDir")" -eq "$archive" ] ||
    { echo "import.sh: made $(count "$archiveDir") archive files, not $archive" >&2; exit 1; }
fi
echo "import.sh: card $photos ($files photos, $((cardBytes / 1000000)) MB);" \
  "archive $archiveDir ($archive files, $(du -sh "$archiveDir" | cut -f1))"
[ "$prepareOnly" = 0 ] || exit 0
if [ "$removeArchive" = 1 ]; then
  trap 'rm -rf "$archiveDir"; echo "import.sh: removed the archive $archiveDir"' EXIT
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_BENCH=ON \
    >/dev/null
fi
cmake --build "$build" -j "$(nproc)" -t velmora
velmora="$(pwd)/$build/velmora"

cache="$dir/import-cache"
rm -rf "$cache"
mkdir -m 700 -p "$cache"
export XDG_CACHE_HOME="$cache"
pattern='{DateTimeOriginal:%Y}/{DateTimeOriginal:%m}'
tags=(--tag DateTimeOriginal --tag Model)
logs="$dir/logs"
mkdir -p "$logs"

now() { date +%s.%N; }
# Runs a command (its output dropped), prints the seconds it took.
timed() {
  local t0 t1
  t0=$(now)
  "$@" >/dev/null
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }'
}
sum() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f\n", a + b }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f\n", a / b }'; }
forgetTags() { rm -f "$cache/velmora/listings"; }
# The archive's files, to find and remove what an import added.
listArchive() { find "$archiveDir" -type f | sort; }
import() {
  "$velmora" --output "$archiveDir" "${tags[@]}" --only-new --folders "$pattern" --quiet \
    "${card[@]}" >"$logs/import.out"
}
removeNew() {
  listArchive >"$logs/after.txt"
  local added
  added=$(comm -13 "$logs/before.txt" "$logs/after.txt" | tee "$logs/added.txt" | wc -l)
  if [ "$added" -ne "$new" ]; then
    echo "FAILED: the import copied $added files, not the $new new ones:"
    tail -3 "$logs/import.out"
    exit 1
  fi
  grep -q "already there" "$logs/import.out" ||
    { echo "FAILED: the import's summary names no file already there"; cat "$logs/import.out"; exit 1; }
  xargs -d '\n' rm -f <"$logs/added.txt"
}
stats() { sort -g | awk '{ v[NR] = $1 } END { printf "%.3f/%.3f/%.3f", v[1], v[int((NR + 1) / 2)], v[NR] }'; }

load() { echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores, $(date -u +%H:%M:%S) UTC"; }

echo "== only new photos: $files card photos into $archive archive files ($keep already there), $rounds rounds"
load
listArchive >"$logs/before.txt"
sync
first=$(timed import)
removeNew
echo "first import (hashes the archive once): ${first} s"
tail -2 "$logs/import.out"
: >"$logs/ratios-import.txt"
: >"$logs/imports.txt"
: >"$logs/baselines.txt"
for ((r = 1; r <= rounds; r++)); do
  sync
  forgetTags
  read=$(timed "$velmora" --output "$dir/import-empty" --dry-run "${tags[@]}" --quiet "${card[@]}")
  copyDir="$dir/import-cp"
  rm -rf "$copyDir"
  mkdir -p "$copyDir"
  sync
  copy=$(timed bash -c 'cp -p "$@" "$0" && sync -f "$0"' "$copyDir" "${card[@]:keep}")
  rm -rf "$copyDir"
  sync
  forgetTags
  again=$(timed import)
  removeNew
  base=$(sum "$read" "$copy")
  echo "round $r: import ${again} s; baseline ${base} s (read tags ${read} s + cp of $new ${copy} s)"
  echo "$again" >>"$logs/imports.txt"
  echo "$base" >>"$logs/baselines.txt"
  ratio "$again" "$base" >>"$logs/ratios-import.txt"
done
tail -2 "$logs/import.out"
echo "imports $(stats <"$logs/imports.txt") s, baselines $(stats <"$logs/baselines.txt") s," \
  "first import ${first} s"
load

echo "== subfolders: $files photos flat and into year/month folders, $rounds rounds"
out="$dir/import-out"
rm -rf "$out"
"$velmora" --output "$out" "${tags[@]}" --quiet "${card[@]}" >/dev/null
: >"$logs/ratios-folders.txt"
for ((r = 1; r <= rounds; r++)); do
  rm -rf "$out"
  sync
  flat=$(timed "$velmora" --output "$out" "${tags[@]}" --quiet "${card[@]}")
  [ "$(find "$out" -maxdepth 1 -type f | wc -l)" -eq "$files" ] ||
    { echo "FAILED: the flat run did not copy $files files"; exit 1; }
  rm -rf "$out"
  sync
  sub=$(timed "$velmora" --output "$out" "${tags[@]}" --folders "$pattern" --quiet "${card[@]}")
  [ "$(find "$out" -mindepth 3 -maxdepth 3 -type f | wc -l)" -eq "$files" ] ||
    { echo "FAILED: the run with --folders did not copy $files files into year/month folders"; exit 1; }
  echo "round $r: flat ${flat} s, into folders ${sub} s"
  ratio "$sub" "$flat" >>"$logs/ratios-folders.txt"
done
rm -rf "$out"
load

# "met" when every round is within the limit, "met on the median" when the
# median is, as the other benchmarks say it.
verdict() {
  sort -g "$1" | awk -v lim="$2" '{ v[NR] = $1 } END {
    print (v[NR] <= lim ? "met" : v[int((NR + 1) / 2)] <= lim ? "met on the median" : "NOT MET") }'
}
echo "TARGET later imports with --only-new / (read tags + cp of the new): $(stats <"$logs/ratios-import.txt")" \
  "(at most 1.2) $(verdict "$logs/ratios-import.txt" 1.2)"
echo "TARGET into year/month folders / flat: $(stats <"$logs/ratios-folders.txt")" \
  "(at most 1.1) $(verdict "$logs/ratios-folders.txt" 1.1)"

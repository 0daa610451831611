#!/usr/bin/env bash
# Builds and runs the benchmark of the preview's pictures through the main window:
#   scripts/bench/thumbs.sh [--files N] [--rounds R] [--photos DIR] [--build DIR]
# Defaults: 2,000 photos of realistic size made by make-photos.sh into
# /tmp/velmora-thumbs-photos (kept and reused), 3 rounds, build folder
# build-bench. Their tags are read once; each round shows the preview with
# pictures and without, and prints the window's longest stall, its 99th
# percentile and the time to the first 50 lines painted with their pictures.
set -euo pipefail
cd "$(dirname "$0")/../.."
files=2000 rounds=3 photos="" build=build-bench
while (($#)); do
  case $1 in
    --files) files=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --photos) photos=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done
if [[ -z $photos ]]; then
  photos=/tmp/velmora-thumbs-photos
  if [[ $(find "$photos" -maxdepth 1 -name '*.jpg' 2>/dev/null | wc -l) -ne $files ]]; then
    rm -rf "$photos"
    scripts/bench/make-photos.sh --files "$files" "$photos"
  fi
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_BENCH=ON \
  >/dev/null
cmake --build "$build" -j2 -t bench_thumbs
QT_QPA_PLATFORM=offscreen "$build"/bench/thumbs/bench_thumbs "$photos" "$rounds"

#!/usr/bin/env bash
# Builds and runs the benchmark of how each engine step grows with the number
# of listed files:
#   scripts/bench/scale.sh [--sizes "10000 100000 1000000"] [--rounds R] [--cap SECONDS]
#                          [--build DIR]
# Defaults: those three sizes, 3 rounds, a step given up after 300 s in one go,
# build folder build-bench. The trees of empty files go under $TMPDIR (else
# /tmp) and are removed at the end; the benchmark says what they need first.
# Runs under nice: the machine's other work keeps its share.
set -euo pipefail
cd "$(dirname "$0")/../.."
sizes="10000 100000 1000000" rounds=3 cap=300 build=build-bench
while (($#)); do
  case $1 in
    --sizes) sizes=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --cap) cap=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_BENCH=ON \
  >/dev/null
nice -n 10 cmake --build "$build" -j2 -t bench_scale
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
# shellcheck disable=SC2086 # the sizes are separate arguments
QT_QPA_PLATFORM=offscreen nice -n 10 "$build"/bench/scale/bench_scale --rounds "$rounds" \
  --cap "$cap" $sizes
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

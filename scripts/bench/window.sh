#!/usr/bin/env bash
# Builds and runs the benchmark of the whole job through the main window:
#   scripts/bench/window.sh [--files N] [--rounds R] [--tiny] [--photos DIR]
#                           [--per-file N] [--dir DIR] [--keep]
# Defaults: 300 generated photos of realistic size, 3 rounds, the per-file
# baseline on 100 of them; a few minutes on two cores. The options go to
# bench_window unchanged; it exits non-zero when any check fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/deps.sh --test

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_BENCH=ON \
  >/dev/null
cmake --build build-bench -j "$(nproc)" -t bench_window
QT_QPA_PLATFORM=offscreen build-bench/bench/window/bench_window "$@"

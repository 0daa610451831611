#!/usr/bin/env bash
# Start-up against its baselines, on a private X server (Xvfb, no window
# manager): from launch to velmora's window taking input against a bare Qt
# window's, and from launch to the first output of `velmora --version` and
# `--help` against `true`; R interleaved rounds (default 9).
#   scripts/bench/startup.sh [--rounds R] [--build BUILDDIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=9
build=build-bench
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    -h|--help) sed -n '2,7p' "$0"; exit 0 ;;
    *) echo "startup.sh: unknown option $1 (--help)" >&2; exit 2 ;;
  esac
done
command -v xvfb-run >/dev/null || { echo "startup.sh: xvfb-run is not installed (scripts/deps.sh --test)" >&2; exit 1; }
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_BENCH=ON \
    >/dev/null
fi
cmake --build "$build" -j "$(nproc)" -t bench_startup
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
xvfb-run -a -s "-screen 0 1920x1080x24" "$build/bench/startup/bench_startup" --rounds "$rounds"

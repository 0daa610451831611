#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time on a
# copy of its committed seed corpus. A crash or a broken property fails the run;
# its input is left in build-fuzz/artifacts/ to be added to fuzz/corpus/<name>/.
#   scripts/fuzz.sh [seconds per target]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMORA_FUZZ=ON -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF > /dev/null
targets=()
for dir in fuzz/corpus/*/; do
  targets+=("fuzz_$(basename "$dir")")
done
cmake --build build-fuzz --target "${targets[@]}"

mkdir -p build-fuzz/artifacts
status=0
for target in "${targets[@]}"; do
  name=${target#fuzz_}
  work=build-fuzz/corpus-run/$name
  rm -rf "$work" && mkdir -p "$work" && cp -r "fuzz/corpus/$name/." "$work/"
  log=build-fuzz/$target.log
  if build-fuzz/fuzz/"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
       -artifact_prefix=build-fuzz/artifacts/"$name"- "$work" > "$log" 2>&1; then
    echo "$target: $(grep -E '^Done [0-9]+ runs' "$log" | tail -1)"
  else
    echo "$target: FAILED"
    tail -30 "$log"
    status=1
  fi
done
exit $status

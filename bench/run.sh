#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them all.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-bench}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNESTOVA_BUILD_BENCH=ON -DNESTOVA_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" --target $(cmake --build "$BUILD_DIR" --target help | awk -F: '/^bench_/{print $1}')
export QT_QPA_PLATFORM=offscreen
for b in "$BUILD_DIR"/bench/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] && "$b" "$@"
done

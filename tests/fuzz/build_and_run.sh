#!/usr/bin/env bash
# Builds the chat reader fuzzer (clang, libFuzzer, AddressSanitizer, UBSan) in its own build
# folder and runs it. Not part of the normal test run; needs `clang` and `libclang-rt-14-dev`.
# Usage: tests/fuzz/build_and_run.sh [seconds, default 60] [extra libFuzzer flags...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-60}
shift || true

if ! command -v clang++ >/dev/null; then
  echo "build_and_run: clang++ is missing (apt-get install clang libclang-rt-14-dev)" >&2
  exit 1
fi

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"

corpus="$build/corpus"
mkdir -p "$corpus"
cp -n "$here"/seeds/* "$corpus"/
export QT_QPA_PLATFORM=offscreen
"$build/chat_readers_fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
  -dict="$here/chat_readers.dict" -print_final_stats=1 "$@" "$corpus"

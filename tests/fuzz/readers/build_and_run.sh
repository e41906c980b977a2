#!/usr/bin/env bash
# Builds the readers' fuzz targets (clang, libFuzzer, AddressSanitizer, UBSan) in their own build
# folder and runs one of them. Not part of the normal test run; needs `clang` and
# `libclang-rt-14-dev`. Run by hand, on spare cores: taskset -c 2-7 tests/fuzz/readers/build_and_run.sh
# Usage: build_and_run.sh records|pdf_answers|json_parts [seconds, default 120] [libFuzzer flags...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz-readers}
target=${1:?records, pdf_answers or json_parts}
seconds=${2:-120}
shift $(( $# >= 2 ? 2 : 1 ))

if ! command -v clang++ >/dev/null; then
  echo "build_and_run: clang++ is missing (apt-get install clang libclang-rt-14-dev)" >&2
  exit 1
fi
CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target "${target}_fuzzer"

corpus="$build/corpus-$target"
mkdir -p "$corpus"
case "$target" in
  records) cp -n "$here"/seeds/records/* "$corpus"/ ;;
  pdf_answers) cp -n "$here"/seeds/pdf_answers/* "$corpus"/ ;;
  # A long list (past the size from which lists are read in parts) under an object's key.
  json_parts) cp -n "$here"/seeds/json_parts/* "$corpus"/
    python3 - "$corpus/long-list.json" <<'PY'
import json, sys
items = [{"id": i, "text": "row, \"quoted\" ] [ } {", "tags": [[], {"k": "],"}], "n": None} for i in range(9000)]
open(sys.argv[1], "w").write(json.dumps({"items": items, "next": "c2"}))
PY
  ;;
esac

export QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="*.debug=false;*.info=false;*.warning=false"
max_len=65536
[ "$target" = json_parts ] && max_len=2000000
cd "$build"
"$build/${target}_fuzzer" "$corpus" -max_total_time="$seconds" -max_len="$max_len" -rss_limit_mb=4096 -timeout=20 \
  -print_final_stats=1 "$@" 2>&1 | tee "$build/fuzz-$target.log" \
  | grep -E 'DONE|ERROR|SUMMARY|stat::|crash-|timeout-|oom-|invariant' || true
grep -qE 'ERROR|crash-|timeout-|oom-' "$build/fuzz-$target.log" && { echo "fuzz: finding, see $build/fuzz-$target.log"; exit 1; }
echo "fuzz: no findings in ${seconds}s"

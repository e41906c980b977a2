#!/usr/bin/env bash
# Builds the benchmarks in Release, makes the documents some of them read, and runs every one of
# them to the end, each on a throwaway keyring (the vault benchmarks time the system keychain).
# A benchmark that fails does not stop the others: the failed ones are listed at the end, and the
# script then exits non-zero.
#   bench/run.sh [Google Benchmark flags, e.g. --benchmark_filter=...]
# The flags go to the Google Benchmark programs only; the PDF viewer benchmark takes a file and
# a number of rounds (PDF_ROUNDS, default 3) instead.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
export BUILD_DIR=${BUILD_DIR:-build-bench}
build="$root/$BUILD_DIR"

scripts/setup || exit 1
. scripts/build-env
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNESTOVA_BUILD_BENCH=ON -DNESTOVA_BUILD_TESTS=OFF \
  -DNESTOVA_BUILD_WINDOWS_HOST=OFF >/dev/null || exit 1
mapfile -t targets < <(cmake --build "$BUILD_DIR" --target help | awk -F: '/^bench_/{print $1}')
# The PDF viewer benchmark searches with the app's text helper program beside it.
targets+=(nestova_pdf_text)
cmake --build "$BUILD_DIR" ${BUILD_JOBS:+-j "$BUILD_JOBS"} --target "${targets[@]}" || exit 1

failed=()
# The inputs: where office_bench.sh and pdf_bench.sh keep them, made by them when missing.
office_docs="$build/office-docs"
if ! bench/office_bench.sh --inputs >/dev/null; then
  echo "run: the office documents could not be made" >&2
  failed+=("office documents")
fi
pdf="$build/pdf-docs/report-300-pages.pdf"
if ! bench/pdf_bench.sh --inputs >/dev/null; then
  echo "run: the PDF documents could not be made" >&2
  failed+=("PDF documents")
fi

export QT_QPA_PLATFORM=offscreen
export NESTOVA_PDF_TEXT_HELPER="$build/nestova-pdf-text"
output=$(mktemp)
trap 'rm -f "$output"' EXIT
for b in "$BUILD_DIR"/bench/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  name=$(basename "$b")
  echo "=== $name"
  case $name in
    bench_pdf_viewer_bench) args=("$pdf" "${PDF_ROUNDS:-3}") ;;
    *) args=("$@") ;;
  esac
  NESTOVA_OFFICE_BENCH_DIR="$office_docs" scripts/with-keyring "$b" "${args[@]}" | tee "$output"
  status=${PIPESTATUS[0]}
  if ((status != 0)); then
    echo "run: $name failed (exit $status)" >&2
    failed+=("$name")
  elif grep -q "ERROR OCCURRED" "$output"; then
    # Google Benchmark reports a case that gave up (SkipWithError) and still exits with 0.
    echo "run: $name reported an error" >&2
    failed+=("$name")
  fi
done

if ((${#failed[@]})); then
  echo "run: failed: ${failed[*]}" >&2
  exit 1
fi
echo "run: every benchmark ran"

#!/usr/bin/env bash
# Builds the office fuzz target with clang + libFuzzer (ASan, UBSan) in its own build dir and runs
# it. Needs Debian's clang and libclang-rt-14-dev. Usage: build_and_run.sh [seconds] (default 120).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build="$root/build-fuzz-office"
seconds=${1:-120}

CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build"

# Seeds: the real fixtures as packages, and their parts in the fuzzer's NUL-separated form.
corpus="$build/corpus"
mkdir -p "$corpus"
cp "$root"/tests/fixtures/office/*.docx "$root"/tests/fixtures/office/*.pptx "$root"/tests/fixtures/office/*.xlsx "$corpus/"
python3 - "$root/tests/fixtures/office" "$corpus" <<'PY'
import sys, zipfile, pathlib
src, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
sets = [
    ("report.docx", 0, ["word/document.xml", "word/_rels/document.xml.rels", "word/numbering.xml"]),
    ("deck.pptx", 1, ["ppt/presentation.xml", "ppt/_rels/presentation.xml.rels", "ppt/slides/slide1.xml",
                      "ppt/slides/_rels/slide1.xml.rels"]),
    ("budget.xlsx", 2, ["xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet1.xml",
                        "xl/sharedStrings.xml"]),
]
for name, selector, parts in sets:
    with zipfile.ZipFile(src / name) as z:
        data = bytes([selector]) + b"\0".join(z.read(p) if p in z.namelist() else b"" for p in parts)
    (out / ("parts-" + name + ".bin")).write_bytes(data)
PY

export QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="*.debug=false"
cd "$build"
"$build/office_fuzzer" "$corpus" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=262144 \
  -print_final_stats=1 2>&1 | tee "$build/fuzz.log" | grep -E 'pulse|DONE|ERROR|SUMMARY|stat::|crash-|timeout-|oom-' || true
grep -qE 'ERROR|crash-|timeout-|oom-' "$build/fuzz.log" && { echo "fuzz: finding, see $build/fuzz.log"; exit 1; }
echo "fuzz: no findings in ${seconds}s"

#!/usr/bin/env bash
# Times text extraction from a 200-page word-processing document, a 100-slide presentation and a
# 500 × 50 workbook, beside pandoc and docx2txt on the same word document. Generates the files,
# builds Release in build-bench/ and prints the ratios.
# Uses pandoc, docx2txt and libreoffice-calc-nogui (Debian; bench tools, not build or test needs:
# installed here when missing).
#   bench/office_bench.sh            make the documents, build, time and compare
#   bench/office_bench.sh --inputs   only make the documents (in $BUILD_DIR/office-docs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/${BUILD_DIR:-build-bench}"
docs="$build/office-docs"
runs=${RUNS:-10}
inputs_only=false
[ "${1:-}" = --inputs ] && inputs_only=true
mkdir -p "$docs"

need=()
for tool in pandoc:pandoc docx2txt:docx2txt soffice:libreoffice-calc-nogui; do
  command -v "${tool%%:*}" >/dev/null || need+=("${tool##*:}")
done
if ((${#need[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

# --- documents -----------------------------------------------------------------------------
python3 - "$docs" <<'PY'
import random, sys, pathlib
out = pathlib.Path(sys.argv[1])
random.seed(7)
words = ("campus residence student room rent deposit lease kitchen shared quiet library transport "
         "application review landlord furnished heating internet laundry garden semester contract").split()
def sentence(n):
    return " ".join(random.choice(words) for _ in range(n)).capitalize() + "."
# About 500 words a page: 200 pages of 8 paragraphs of about 64 words, a heading and a small table
# every ten pages (1,600 paragraphs, under the reader's 3,000-block limit).
md = []
for page in range(200):
    if page % 10 == 0:
        md.append(f"# Chapter {page // 10 + 1}\n")
        md.append("| Residence | Rooms | Let |\n|---|---|---|\n" +
                  "".join(f"| Hall {i} | {random.randint(50, 200)} | {random.randint(10, 50)} |\n" for i in range(5)))
    for _ in range(8):
        md.append(" ".join(sentence(16) for _ in range(4)) + "\n")
(out / "report.md").write_text("\n".join(md))
slides = []
for i in range(100):
    slides.append(f"# Slide title {i + 1}\n\n" + "".join(f"- {sentence(8)}\n" for _ in range(5)))
(out / "deck.md").write_text("\n".join(slides))
with open(out / "sheet.csv", "w") as f:
    for r in range(500):
        f.write(",".join(str(random.randint(0, 10**6)) if c % 3 else random.choice(words) for c in range(50)) + "\n")
PY
[ -s "$docs/report-200-pages.docx" ] || pandoc "$docs/report.md" -o "$docs/report-200-pages.docx"
[ -s "$docs/deck-100-slides.pptx" ] || pandoc "$docs/deck.md" -o "$docs/deck-100-slides.pptx"
if [ ! -s "$docs/sheet-500x50.xlsx" ]; then
  (cd "$docs" && HOME="$docs" soffice --headless --convert-to xlsx sheet.csv >/dev/null 2>&1)
  mv "$docs/sheet.xlsx" "$docs/sheet-500x50.xlsx"
fi
ls -l "$docs"/*.docx "$docs"/*.pptx "$docs"/*.xlsx
$inputs_only && exit 0

# --- build and our numbers ------------------------------------------------------------------
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNESTOVA_BUILD_BENCH=ON -DNESTOVA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_office_text_bench
NESTOVA_OFFICE_BENCH_DIR="$docs" QT_QPA_PLATFORM=offscreen "$build/bench/bench_office_text_bench" \
  --benchmark_format=json --benchmark_out="$build/office_bench.json" --benchmark_min_time=0.5 \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true >/dev/null

# --- the other tools, mean wall time of $runs runs (milliseconds) ---------------------------
mean_ms() {
  local start end
  start=$(date +%s%N)
  for _ in $(seq "$runs"); do "$@" >/dev/null 2>&1; done
  end=$(date +%s%N)
  echo $(( (end - start) / runs / 1000000 ))
}
docx="$docs/report-200-pages.docx"
pandoc_ms=$(mean_ms pandoc -f docx -t plain "$docx")
docx2txt_ms=$(mean_ms docx2txt "$docx" -)
echo "words: pandoc $(pandoc -f docx -t plain "$docx" | wc -w), docx2txt $(docx2txt "$docx" - | wc -w)"

python3 - "$build/office_bench.json" "$pandoc_ms" "$docx2txt_ms" <<'PY'
import json, sys
# Medians of the repetitions; the machine's speed varies from run to run.
bench = {b["run_name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
         if b.get("aggregate_name") == "median"}
pandoc, docx2txt = float(sys.argv[2]), float(sys.argv[3])
word = bench["BM_WordText200Pages"]
render = bench["BM_WordRender200Pages"]
print("Ours run in-process (median); pandoc and docx2txt are whole processes, start-up included.")
print(f"{'case':44} {'ms':>9}")
for name, ms in bench.items():
    print(f"{name:44} {ms:9.2f}")
print(f"{'pandoc -t plain (200 pages, process)':44} {pandoc:9.2f}")
print(f"{'docx2txt (200 pages, process)':44} {docx2txt:9.2f}")
print(f"pandoc / reader text:            {pandoc / word:6.1f}x")
print(f"docx2txt / reader text:          {docx2txt / word:6.1f}x")
print(f"pandoc / (render + reader text): {pandoc / (word + render):6.1f}x")
print(f"docx2txt / (render + reader):    {docx2txt / (word + render):6.1f}x")
PY

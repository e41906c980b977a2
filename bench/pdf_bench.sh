#!/usr/bin/env bash
# The PDF preview beside the poppler tools on a 300-page PDF with text on every page: first page
# shown, full-text search, scrolling every page. Makes the file with enscript and ps2pdf (installed
# here when missing; they are bench tools, not build or test needs), builds Release in
# build-bench/ and prints the numbers.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
docs="$build/pdf-docs"
rounds=${ROUNDS:-7}
mkdir -p "$docs"

need=()
for tool in enscript:enscript ps2pdf:ghostscript pdftoppm:poppler-utils; do
  command -v "${tool%%:*}" >/dev/null || need+=("${tool##*:}")
done
if ((${#need[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

pdf="$docs/report-300-pages.pdf"
if [ ! -s "$pdf" ]; then
  # 300 pages of 50 lines; "quasar" on the first and the last page, "zephyrine" on the last only.
  python3 - "$docs/report.txt" <<'PY'
import random, sys
random.seed(3)
words = ("campus residence student room rent deposit lease kitchen shared quiet library transport "
         "application review landlord furnished heating internet laundry garden semester contract").split()
pages = []
for p in range(300):
    lines = [f"Page {p + 1} of the housing report"]
    for _ in range(50):
        line = ""
        while True:
            w = random.choice(words)
            if len(line) + len(w) + 1 > 72:
                break
            line = (line + " " + w).strip()
        lines.append(line)
    if p == 0:
        lines[20] = "a quasar appears on the first page"
    if p == 299:
        lines[20] = "a quasar appears on the last page too"
        lines[30] = "the final word here is zephyrine and nothing else"
    pages.append("\n".join(lines))
open(sys.argv[1], "w").write("\f".join(pages) + "\n")
PY
  enscript -B -q -p - "$docs/report.txt" | ps2pdf - "$pdf"
fi
pdfinfo "$pdf" | grep -E '^(Pages|Page size|File size)'

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNESTOVA_BUILD_BENCH=ON -DNESTOVA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_pdf_viewer_bench
QT_QPA_PLATFORM=offscreen "$build/bench/bench_pdf_viewer_bench" "$pdf" "$rounds"

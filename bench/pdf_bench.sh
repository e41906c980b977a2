#!/usr/bin/env bash
# The PDF preview beside the poppler tools, on three kinds of file: a 300-page text report set by
# enscript, the bash manual set by groff (87 pages) and a TeX manual (libtasn1's, from Debian's
# libtasn1-doc): first page shown, full-text search for a word of the last page (wall and CPU
# time, the latter with the text helper processes' share, and the longest stall of the UI thread
# while it runs), and, on the report, scrolling every
# page. Makes the files with Debian's tools (enscript, ghostscript, groff, poppler-utils and
# libtasn1-doc are installed here when missing; they are bench tools, not build or test needs),
# builds Release in build-bench/ and prints the numbers.
#   bench/pdf_bench.sh            make the files, build, run
#   bench/pdf_bench.sh --inputs   only make the files (in $BUILD_DIR/pdf-docs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/${BUILD_DIR:-build-bench}"
docs="$build/pdf-docs"
rounds=${ROUNDS:-7}
inputs_only=false
[ "${1:-}" = --inputs ] && inputs_only=true
mkdir -p "$docs"

tex_manual=/usr/share/doc/libtasn1-doc/libtasn1.pdf
need=()
for tool in enscript:enscript ps2pdf:ghostscript pdftoppm:poppler-utils groff:groff-base; do
  command -v "${tool%%:*}" >/dev/null || need+=("${tool##*:}")
done
[ -s "$tex_manual" ] || need+=(libtasn1-doc)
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
groff_manual="$docs/bash-manual-groff.pdf"
if [ ! -s "$groff_manual" ]; then
  man_page=/usr/share/man/man1/bash.1.gz
  [ -s "$man_page" ] || { echo "pdf_bench: $man_page is missing" >&2; exit 1; }
  zcat "$man_page" | groff -man -Tps | ps2pdf - "$groff_manual"
fi
tex_copy="$docs/libtasn1-tex-manual.pdf"
[ -s "$tex_copy" ] || cp "$tex_manual" "$tex_copy"
for file in "$pdf" "$groff_manual" "$tex_copy"; do
  echo "$(basename "$file"): $(pdfinfo "$file" | awk '/^Pages/{print $2}') pages"
done
$inputs_only && exit 0

# A word of the last page that no other page has (the longest such), so that the search must
# read every page before its one match.
last_word() {
  pdftotext -layout "$1" - | python3 -c '
import re, sys
pages = sys.stdin.read().split("\f")
while pages and not pages[-1].strip():
    pages.pop()
words = lambda t: set(w.lower() for w in re.findall(r"[A-Za-z]{5,}", t))
earlier = set().union(*(words(p) for p in pages[:-1]))
last = words(pages[-1])
only = sorted(last - earlier, key=lambda w: (-len(w), w)) or sorted(last, key=lambda w: (-len(w), w))
print(only[0] if only else "")
'
}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNESTOVA_BUILD_BENCH=ON -DNESTOVA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_pdf_viewer_bench nestova_pdf_text
# The search reads page texts in helper processes too; the app finds the helper beside its own
# program, the benchmark is told where it is.
export NESTOVA_PDF_TEXT_HELPER="$build/nestova-pdf-text"
echo "== $(basename "$pdf")"
QT_QPA_PLATFORM=offscreen "$build/bench/bench_pdf_viewer_bench" "$pdf" "$rounds"
for file in "$groff_manual" "$tex_copy"; do
  word=$(last_word "$file")
  echo "== $(basename "$file"), searching \"$word\""
  QT_QPA_PLATFORM=offscreen "$build/bench/bench_pdf_viewer_bench" "$file" "$rounds" "$word"
done

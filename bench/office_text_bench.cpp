// Text extraction from office files, as the document viewer runs it (without the worker hop).
// The files come from NESTOVA_OFFICE_BENCH_DIR; bench/office_bench.sh makes them.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QStringList>
#include <cstdlib>

#include "app/services/media/office_document.h"
#include "app/services/media/wendrix_document_renderer.h"

using namespace nestova;

namespace {

// Ends the whole process with status 1 when the file can't be opened, so no benchmark reports a
// figure for empty input. With the variable unset, the name is looked up in the working directory.
QByteArray benchFile(const char *name)
{
    const char *dir = std::getenv("NESTOVA_OFFICE_BENCH_DIR");
    QFile file(QString::fromLocal8Bit(dir ? dir : ".") + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "missing %s (run bench/office_bench.sh)\n", name);
        std::exit(1);
    }
    return file.readAll();
}

// The text the viewer shows: blocks joined per section, sections joined, cells per row.
QString plainText(const OfficePreview &preview)
{
    QStringList sections;
    for (const DocumentSection &section : preview.sections) {
        QStringList blocks;
        for (const DocumentBlock &block : section.blocks)
            blocks.append(block.text());
        sections.append(section.title + QLatin1Char('\n') + blocks.join(QLatin1Char('\n')));
    }
    for (const DocumentSheet &sheet : preview.sheets) {
        // Each row becomes an entry of its own beside the sections, so the final join puts a blank
        // line between rows: two rows of two cells give "a\tb\n\nc\td".
        for (const QStringList &row : sheet.rows)
            sections.append(row.join(QLatin1Char('\t')));
    }
    return sections.join(QStringLiteral("\n\n"));
}

// The file is read before the loop and so stays untimed; each pass then parses the package afresh
// and joins its text, and both count.
void extract(benchmark::State &state, const char *kind, const char *name)
{
    const QByteArray bytes = benchFile(name);
    qsizetype characters = 0;
    for (auto _ : state) {
        const QString text = plainText(OfficeDocumentReader::preview(QString::fromLatin1(kind), bytes));
        characters = text.size();
        benchmark::DoNotOptimize(characters);
    }
    // The length from the last pass, not a sum over passes.
    state.counters["chars"] = double(characters);
    // Throughput counts the package's size on disk, not the extracted text: 10 passes over a
    // 2,000,000-byte file count as 20,000,000 bytes.
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_WordText200Pages(benchmark::State &state) { extract(state, "docx", "report-200-pages.docx"); }
void BM_SlidesText100(benchmark::State &state) { extract(state, "pptx", "deck-100-slides.pptx"); }
void BM_WorkbookText500x50(benchmark::State &state) { extract(state, "xlsx", "sheet-500x50.xlsx"); }

// The viewer renders a word document to HTML before reading its text.
void BM_WordRender200Pages(benchmark::State &state)
{
    const QByteArray bytes = benchFile("report-200-pages.docx");
    // A new renderer each pass keeps its construction in the time and carries no instance state
    // over from the previous pass.
    for (auto _ : state)
        benchmark::DoNotOptimize(WendrixDocumentRenderer().extractDocxHtml(bytes));
}

} // namespace

BENCHMARK(BM_WordText200Pages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordRender200Pages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlidesText100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkbookText500x50)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

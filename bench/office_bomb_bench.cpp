// Refusing a zip bomb: how long the reader takes to say "too complex" and how much memory it
// touches on the way. A package that lies about its size is only caught while inflating, so
// this is the cost a hostile attachment can impose on the viewer. Targets: well under 2 s and
// under 64 MiB of peak memory growth. Peak memory is the process's: for a clean figure run one
// benchmark at a time (--benchmark_filter).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include "app/services/media/office_document.h"
#include "app/services/media/wendrix_document_renderer.h"
#include "app/utils/failures.h"
#include "tests/services/media/office_zip.h"

using namespace nestova;
using namespace nestova::test;

namespace {

long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

const QByteArray &bomb()
{
    static const QByteArray bytes = zeroBomb(4000); // about 4 GB of zeros
    return bytes;
}

template<class Read>
void refuse(benchmark::State &state, Read read)
{
    const long before = peakRssKb();
    for (auto _ : state) {
        bool refused = false;
        try {
            read();
        } catch (const FormatException &) {
            refused = true;
        }
        if (!refused)
            state.SkipWithError("the bomb was not refused");
    }
    state.counters["peak_rss_growth_kib"] = double(peakRssKb() - before);
}

void BM_WordBombLyingAboutItsSize(benchmark::State &state)
{
    const QByteArray liar = rawZip({RawEntry{"word/document.xml", bomb(), 4096, 8, 0}});
    refuse(state, [&] { OfficeDocumentReader().readWord(liar); });
}

void BM_RendererMediaBombLyingAboutItsSize(benchmark::State &state)
{
    const QByteArray liar = rawZip({deflatedEntry("word/document.xml", wordDocumentXml(textParagraph("x"))),
                                    RawEntry{"word/media/image1.png", bomb(), 4096, 8, 0}});
    refuse(state, [&] { WendrixDocumentRenderer().extractDocxHtml(liar); });
}

// 200 nested runs of 40 kB each, which would repeat their text into gigabytes if every run
// counted the text of the runs inside it. Target: under 600 MiB of peak memory growth.
void BM_NestedRunsMultiplyingTheirText(benchmark::State &state)
{
    const QString chunk = QStringLiteral("<w:r><w:t>%1</w:t>").arg(QString(40'000, QLatin1Char('x')));
    const QString body = QStringLiteral("<w:p>") + chunk.repeated(200) + QStringLiteral("</w:r>").repeated(200)
                         + QStringLiteral("</w:p>");
    const QByteArray bytes = wordPackage(body);
    refuse(state, [&] { OfficeDocumentReader().readWord(bytes); });
}

} // namespace

BENCHMARK(BM_NestedRunsMultiplyingTheirText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordBombLyingAboutItsSize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RendererMediaBombLyingAboutItsSize)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

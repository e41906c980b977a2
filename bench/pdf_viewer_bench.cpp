// The PDF preview against the poppler tools on the same file, in one run (bench/pdf_bench.sh makes
// the 300-page file and builds this in Release):
//   first page:  bytes in hand → first page painted in the viewer, beside `pdftoppm -f 1 -l 1 -r 96`
//   search:      a word on the last page, searched at once, beside `pdftotext` of the whole file;
//                and a word on the first and the last page: first hit shown vs search end
//   scrolling:   every page at 96 dpi; the longest busy stretch of the UI thread
// Usage: QT_QPA_PLATFORM=offscreen bench_pdf_viewer_bench <file.pdf> [rounds]
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "app/screens/shared/document_viewer_screen.h"
#include "app/services/media/pdf_document_engine.h"
#include "app/services/media/pdf_worker.h"
#include "app/utils/app_instances.h"
#include "app/widgets/pdf_page_view.h"
#include "app/widgets/pdf_text_searcher.h"
#include "engine/app_fonts.h"

namespace {

using namespace nestova;

bool spinUntil(const std::function<bool()> &done, int boundMs = 60000)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < boundMs) {
        QEventLoop loop;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::WaitForMoreEvents);
    }
    return done();
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

double runProcessMs(const QString &program, const QStringList &arguments)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(120000);
    const double ms = timer.nsecsElapsed() / 1e6;
    if (process.exitCode() != 0)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
    return ms;
}

// The viewer screen with the file's bytes already in hand, its pages drawn at 96 dpi: the PDF view
// (which has no vertical scroll bar; the page indicator stands for it) is the page's width at
// 96 dpi plus the margins.
std::unique_ptr<DocumentViewerScreen> makeScreen(const QByteArray &bytes)
{
    auto screen = std::make_unique<DocumentViewerScreen>([bytes]() -> QCoro::Task<QByteArray> { co_return bytes; },
                                                         QStringLiteral("report.pdf"));
    const int wanted = int(std::lround(595.0 * 96 / 72)) + 2 * PdfPageView::kPageMargin;
    screen->resize(wanted, 900);
    screen->show();
    return screen;
}

// Bytes in hand → the first paint that shows page 1 rendered.
double firstPageMs(const QByteArray &bytes)
{
    QElapsedTimer timer;
    timer.start();
    auto screen = makeScreen(bytes);
    spinUntil([&] { return screen->pdfView() != nullptr; });
    PdfPageView *view = screen->pdfView();
    bool shown = view->wasPageDrawnSharp(0);
    QObject::connect(view, &PdfPageView::painted, view, [&] { shown = shown || view->wasPageDrawnSharp(0); });
    spinUntil([&] { return shown; });
    const double ms = timer.nsecsElapsed() / 1e6;
    if (std::abs(view->scale() - 96.0 / 72.0) > 0.01)
        std::fprintf(stderr, "warning: page drawn at %.3f px/pt, not 96 dpi\n", view->scale());
    return ms;
}

struct SearchTimes {
    double endMs = 0;        // the searcher stopped searching
    double firstShownMs = 0; // the first hit painted, highlighted, on a sharp page
    int matches = 0;
};

SearchTimes searchTimes(const QByteArray &bytes, const QString &word)
{
    auto screen = makeScreen(bytes);
    spinUntil([&] { return screen->pageCount() > 0 && screen->pdfSearcher(); });
    PdfPageView *view = screen->pdfView();
    PdfTextSearcher *searcher = screen->pdfSearcher();
    screen->toggleSearch();
    SearchTimes times;
    QElapsedTimer timer;
    bool ended = false;
    QObject::connect(view, &PdfPageView::painted, view, [&] {
        const std::optional<int> current = searcher->currentIndex();
        if (times.firstShownMs == 0 && current && searcher->knownMatchBounds(*current)) {
            const int page = searcher->matches().at(*current).pageNumber - 1;
            if (view->wasPageDrawnSharp(page) && view->viewportRect(page).intersects(QRectF(view->viewport()->rect())))
                times.firstShownMs = timer.nsecsElapsed() / 1e6;
        }
    });
    QObject::connect(searcher, &PdfTextSearcher::changed, searcher, [&] {
        if (!ended && !searcher->isSearching() && !searcher->searchText().isEmpty()) {
            ended = true;
            times.endMs = timer.nsecsElapsed() / 1e6;
        }
    });
    timer.start();
    screen->applyPdfSearch(word, true);
    spinUntil([&] { return ended; });
    spinUntil([&] { return times.firstShownMs > 0; }, 10000);
    times.matches = int(searcher->matches().size());
    return times;
}

struct ScrollResult {
    double longestBusyMs = 0;
    double longestStepMs = 0;
    int frames = 0;
    int busyOver16 = 0;
    int blankFrames = 0; // the page shown most not drawn sharp yet
    double seconds = 0;
};

// Scrolls the viewer from the first page to the last, one step every 16 ms, and times every
// stretch of work of the UI thread (from waking to waiting again).
ScrollResult scrollAll(const QByteArray &bytes, int stepPx)
{
    auto screen = makeScreen(bytes);
    spinUntil([&] { return screen->pageCount() > 0; });
    PdfPageView *view = screen->pdfView();
    spinUntil([&] { return view->wasPageDrawnSharp(0); });
    ScrollResult result;
    QElapsedTimer busy;
    bool inBusy = false;
    auto *dispatcher = QAbstractEventDispatcher::instance();
    const auto awake = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] {
        if (!inBusy) {
            inBusy = true;
            busy.start();
        }
    });
    const auto block = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] {
        if (inBusy) {
            inBusy = false;
            const double ms = busy.nsecsElapsed() / 1e6;
            result.longestBusyMs = std::max(result.longestBusyMs, ms);
            result.busyOver16 += ms > 16.0;
        }
    });
    QObject::connect(view, &PdfPageView::painted, view, [&] {
        ++result.frames;
        result.blankFrames += !view->wasPageDrawnSharp(view->currentPageNumber().value_or(1) - 1);
    });
    QElapsedTimer total;
    total.start();
    QEventLoop loop;
    QTimer frames;
    frames.setTimerType(Qt::PreciseTimer);
    QElapsedTimer step;
    QObject::connect(&frames, &QTimer::timeout, &loop, [&] {
        QScrollBar *bar = view->verticalScrollBar();
        if (bar->value() >= bar->maximum()) {
            loop.quit();
            return;
        }
        step.start();
        bar->setValue(bar->value() + stepPx);
        view->viewport()->repaint();
        result.longestStepMs = std::max(result.longestStepMs, step.nsecsElapsed() / 1e6);
    });
    frames.start(16);
    loop.exec();
    result.seconds = total.nsecsElapsed() / 1e9;
    QObject::disconnect(awake);
    QObject::disconnect(block);
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : qEnvironmentVariable("NESTOVA_PDF_BENCH_FILE");
    if (path.isEmpty()) {
        std::printf("pdf_viewer_bench: no PDF given (bench/pdf_bench.sh makes one and runs this)\n");
        return 0;
    }
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 7;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    const QByteArray bytes = file.readAll();
    AppInstances instances;
    AppFonts::load();
    QTemporaryDir scratch;

    // Interleaved rounds, so that both sides see the same machine load; medians reported.
    QList<double> oursFirst, popplerFirst, oursSearch, popplerText, oursShown;
    QList<double> earlyShown, earlyEnd;
    int lastMatches = 0, earlyMatches = 0;
    for (int round = 0; round < rounds; ++round) {
        popplerFirst << runProcessMs(QStringLiteral("pdftoppm"), {"-f", "1", "-l", "1", "-r", "96", path, scratch.filePath("page")});
        oursFirst << firstPageMs(bytes);
        popplerText << runProcessMs(QStringLiteral("pdftotext"), {path, scratch.filePath("all.txt")});
        const SearchTimes last = searchTimes(bytes, QStringLiteral("zephyrine"));
        oursSearch << last.endMs;
        oursShown << last.firstShownMs;
        lastMatches = last.matches;
        const SearchTimes early = searchTimes(bytes, QStringLiteral("quasar"));
        earlyShown << early.firstShownMs;
        earlyEnd << early.endMs;
        earlyMatches = early.matches;
    }
    const double first = median(oursFirst), toppm = median(popplerFirst);
    const double search = median(oursSearch), totext = median(popplerText);
    std::printf("rounds: %d (medians; poppler times are whole processes)\n", rounds);
    std::printf("first page   ours %8.1f ms   pdftoppm -r 96 %8.1f ms   ratio %.2f (target <= 1.5)\n", first, toppm,
                first / toppm);
    std::printf("search last  ours %8.1f ms   pdftotext      %8.1f ms   ratio %.2f (target <= 2.5), %d match(es),"
                " hit shown at %.1f ms\n",
                search, totext, search / totext, lastMatches, median(oursShown));
    std::printf("search early first hit shown %8.1f ms, search ended %8.1f ms, %d match(es)\n", median(earlyShown),
                median(earlyEnd), earlyMatches);

    const ScrollResult scroll = scrollAll(bytes, 240);
    std::printf("scrolling    %d frames in %.1f s: longest UI-thread busy stretch %.2f ms (target <= 16), %d over 16 ms;"
                " longest scroll step with its paint %.2f ms; %d frames whose main page was not sharp yet\n",
                scroll.frames, scroll.seconds, scroll.longestBusyMs, scroll.busyOver16, scroll.longestStepMs,
                scroll.blankFrames);
    return 0;
}

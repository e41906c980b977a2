// The PDF preview against the poppler tools on the same file, in one run (bench/pdf_bench.sh makes
// the files and builds this in Release):
//   first page:  bytes in hand → first page painted in the viewer, beside `pdftoppm -f 1 -l 1 -r 96`
//   search:      a word on the last page, searched at once, beside `pdftotext` of the whole file,
//                wall and CPU time (ours: the whole process and its text helpers; pdftotext: the
//                child's), and the
//                longest stall of the UI thread while the search runs;
//                on the report only: a word on the first and the last page (first hit shown vs
//                search end) and scrolling every page at 96 dpi (the longest busy stretch of the UI
//                thread)
// Usage: QT_QPA_PLATFORM=offscreen bench_pdf_viewer_bench <file.pdf> [rounds] [last-page word]
// Without a word the file is taken for pdf_bench.sh's report, whose last page says "zephyrine".
#include <QBuffer>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QThread>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <numeric>
#include <sys/resource.h>
#include <thread>
#include <time.h>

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
        // A short wait, not a zero timer: the UI thread sleeps between events, so the CPU time
        // measured is the work's, not this loop's spinning.
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::WaitForMoreEvents);
    }
    return done();
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

double cpuMs(const rusage &usage)
{
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// This process's CPU time, all threads.
double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

struct ProcessTimes {
    double wallMs = 0;
    double cpuMs = 0;
};

ProcessTimes runProcess(const QString &program, const QStringList &arguments)
{
    rusage before{};
    getrusage(RUSAGE_CHILDREN, &before);
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(120000);
    ProcessTimes times;
    times.wallMs = timer.nsecsElapsed() / 1e6;
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    times.cpuMs = cpuMs(after) - cpuMs(before);
    if (process.exitCode() != 0)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
    return times;
}

double runProcessMs(const QString &program, const QStringList &arguments) { return runProcess(program, arguments).wallMs; }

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
    double cpuMs = 0;        // the process's CPU time meanwhile (UI thread, PDF worker and the rest),
                             // and all that its text helper processes took
    int helpers = 0;         // text helper processes started
    int pagesByHelpers = 0;  // pages whose text they read
    double firstShownMs = 0; // the first hit painted, highlighted, on a sharp page
    double longestStallMs = 0; // the longest the UI thread kept a 1 ms timer waiting during the search
    int matches = 0;
};

double childrenCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return cpuMs(usage);
}

SearchTimes searchTimes(const QByteArray &bytes, const QString &word)
{
    const double childrenBefore = childrenCpuMs();
    auto screen = makeScreen(bytes);
    spinUntil([&] { return screen->pageCount() > 0 && screen->pdfSearcher(); });
    PdfPageView *view = screen->pdfView();
    // The search starts once the first page is on screen and its neighbours are rendered.
    spinUntil([&] { return view->wasPageDrawnSharp(0) && view->rendersInFlight() == 0; });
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
    // A timer due every millisecond: how late it fires is how long the UI thread was busy.
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QElapsedTimer sinceTick;
    QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
        if (!ended)
            times.longestStallMs = std::max(times.longestStallMs, sinceTick.nsecsElapsed() / 1e6 - 1.0);
        sinceTick.start();
    });
    const double cpuBefore = processCpuMs();
    timer.start();
    sinceTick.start();
    tick.start();
    screen->applyPdfSearch(word, true);
    spinUntil([&] { return ended; });
    times.cpuMs = processCpuMs() - cpuBefore;
    tick.stop();
    spinUntil([&] { return times.firstShownMs > 0; }, 10000);
    times.matches = int(searcher->matches().size());
    if (PdfTextExtraction *extraction = screen->pdfView()->document()->textExtraction()) {
        const std::vector<int> pages = extraction->pagesReadByHelpers();
        times.helpers = int(pages.size());
        times.pagesByHelpers = std::accumulate(pages.begin(), pages.end(), 0);
    }
    // The helpers are idle once the search has ended; closing the document ends the last of them,
    // so that their CPU time is counted.
    screen.reset();
    times.cpuMs += childrenCpuMs() - childrenBefore;
    return times;
}

struct ScrollResult {
    double longestFrameMs = 0;
    QList<double> worstFrames; // the five longest, longest first
    int frames = 0;
    int framesOver16 = 0;
    int blankFrames = 0; // the page shown most not drawn sharp yet
    double seconds = 0;
};

// Scrolls the viewer from the first page to the last, one step every 16 ms. A frame is all the
// UI thread does for one step: the scroll, the paint, and every event that came in since the
// last frame (rendered pages arriving, page changes, the screen redrawing its page line). The
// thread sleeps between frames, so nothing is left out of a frame's time.
ScrollResult scrollAll(const QByteArray &bytes, int stepPx)
{
    auto screen = makeScreen(bytes);
    spinUntil([&] { return screen->pageCount() > 0; });
    PdfPageView *view = screen->pdfView();
    spinUntil([&] { return view->wasPageDrawnSharp(0); });
    ScrollResult result;
    QElapsedTimer total;
    total.start();
    QElapsedTimer frame;
    QScrollBar *bar = view->verticalScrollBar();
    QList<double> times;
    while (bar->value() < bar->maximum()) {
        frame.start();
        bar->setValue(bar->value() + stepPx);
        view->viewport()->repaint();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const double ms = frame.nsecsElapsed() / 1e6;
        times.append(ms);
        ++result.frames;
        result.framesOver16 += ms > 16.0;
        result.blankFrames += !view->wasPageDrawnSharp(view->currentPageNumber().value_or(1) - 1);
        const double rest = 16.0 - ms;
        if (rest > 0)
            QThread::usleep(static_cast<unsigned long>(rest * 1000));
    }
    result.seconds = total.nsecsElapsed() / 1e9;
    std::sort(times.begin(), times.end(), std::greater<double>());
    result.longestFrameMs = times.isEmpty() ? 0 : times.first();
    result.worstFrames = times.mid(0, 5);
    return result;
}

// Every page's text through the engine and its worker, all asked at once, nothing else running.
double engineTextMs(const QByteArray &bytes)
{
    PdfDocumentEngine engine;
    bool opened = false;
    auto opening = [](PdfDocumentEngine *e, QByteArray b, bool *ok) -> QCoro::Task<> { *ok = co_await e->open(b); };
    opening(&engine, bytes, &opened);
    spinUntil([&] { return engine.pageSizesKnown(); });
    QElapsedTimer timer;
    timer.start();
    QList<QFuture<std::optional<QString>>> texts;
    for (int page = 0; page < engine.pageCount(); ++page)
        texts.append(engine.pageText(page));
    spinUntil([&] { return texts.last().isFinished(); });
    return timer.nsecsElapsed() / 1e6;
}

// What the PDF library itself takes to give every page's text, on a thread of its own and with
// nothing else running: the floor under the search.
double libraryTextMs(const QByteArray &bytes, bool boxesToo)
{
    double ms = 0;
    std::thread worker([&] {
        QByteArray copy = bytes;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&buffer);
        QElapsedTimer timer;
        timer.start();
        qsizetype characters = 0;
        for (int page = 0; page < document.pageCount(); ++page) {
            // getAllText gives the text with the boxes of its lines; one character of text stands
            // for loading a page's text alone.
            characters += boxesToo ? document.getAllText(page).text().size()
                                   : document.getSelectionAtIndex(page, 0, 1).text().size();
        }
        ms = timer.nsecsElapsed() / 1e6;
        Q_UNUSED(characters);
    });
    worker.join();
    return ms;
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
    // Without a word: pdf_bench.sh's report, with its first-page word and the scrolling run.
    const bool report = argc <= 3;
    const QString lastWord = report ? QStringLiteral("zephyrine") : QString::fromLocal8Bit(argv[3]);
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
    QList<double> oursSearchCpu, popplerTextCpu, stalls;
    QList<double> earlyShown, earlyEnd, floorText, floorLoad, engineText;
    int lastMatches = 0, earlyMatches = 0, helpers = 0, pagesByHelpers = 0;
    for (int round = 0; round < rounds; ++round) {
        popplerFirst << runProcessMs(QStringLiteral("pdftoppm"), {"-f", "1", "-l", "1", "-r", "96", path, scratch.filePath("page")});
        oursFirst << firstPageMs(bytes);
        const ProcessTimes totext = runProcess(QStringLiteral("pdftotext"), {path, scratch.filePath("all.txt")});
        popplerText << totext.wallMs;
        popplerTextCpu << totext.cpuMs;
        floorText << libraryTextMs(bytes, true);
        floorLoad << libraryTextMs(bytes, false);
        engineText << engineTextMs(bytes);
        const SearchTimes last = searchTimes(bytes, lastWord);
        oursSearch << last.endMs;
        oursSearchCpu << last.cpuMs;
        stalls << last.longestStallMs;
        oursShown << last.firstShownMs;
        lastMatches = last.matches;
        helpers = last.helpers;
        pagesByHelpers = last.pagesByHelpers;
        if (!report)
            continue;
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
    std::printf("search last  ours %8.1f ms   pdftotext      %8.1f ms   ratio %.2f (target <= 2.5), %d match(es)"
                " of \"%s\", hit shown at %.1f ms\n",
                search, totext, search / totext, lastMatches, qPrintable(lastWord), median(oursShown));
    std::printf("search CPU   ours %8.1f ms   pdftotext      %8.1f ms   ratio %.2f; longest UI-thread stall while"
                " searching %.1f ms (median; worst round %.1f ms)\n",
                median(oursSearchCpu), median(popplerTextCpu), median(oursSearchCpu) / median(popplerTextCpu),
                median(stalls), *std::max_element(stalls.begin(), stalls.end()));
    std::printf("library floor: every page's text %.1f ms (ratio %.2f to pdftotext), loading every page's text alone %.1f ms\n",
                median(floorText), median(floorText) / totext, median(floorLoad));
    std::printf("engine: every page's text through the engine's readers %.1f ms; the search's text helpers: %d, which"
                " read %d of the pages (last round)\n",
                median(engineText), helpers, pagesByHelpers);
    if (!report)
        return 0;
    std::printf("search early first hit shown %8.1f ms, search ended %8.1f ms, %d match(es)\n", median(earlyShown),
                median(earlyEnd), earlyMatches);

    const ScrollResult scroll = scrollAll(bytes, 240);
    QStringList worst;
    for (double ms : scroll.worstFrames)
        worst << QString::number(ms, 'f', 2);
    std::printf("scrolling    %d frames in %.1f s at %d px a frame: longest UI-thread frame %.2f ms (target <= 16),"
                " %d over 16 ms; five longest %s; %d frames whose main page was not sharp yet\n",
                scroll.frames, scroll.seconds, 240, scroll.longestFrameMs, scroll.framesOver16,
                qPrintable(worst.join(QStringLiteral(", "))), scroll.blankFrames);
    return 0;
}

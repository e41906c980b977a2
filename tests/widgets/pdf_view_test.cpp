/*
 * Checks a PDF page view and the text search that runs over it. Documents are made in memory,
 * opened with openAndWait() and left to render with settle(); the search tests then add a
 * PdfTextSearcher, whose `changed` signal is recorded in `steps` so that progress can be checked
 * as well as the result. Pages are counted from 1 in the view's and searcher's page numbers but
 * from 0 in pageRect(), viewportRect() and the document's text calls, so many lines shift by one.
 * Loading, rendering and reading finish later and are waited for, while animation, typing pause
 * and notice interval follow the fake clock.
 */
#include <QPaintEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <atomic>
#include <gtest/gtest.h>
#include <numeric>
#include <thread>

#include "app/services/media/pdf_document_engine.h"
#include "app/services/media/pdf_worker.h"
#include "app/utils/text_matches.h"
#include "app/widgets/pdf_page_view.h"
#include "app/widgets/pdf_text_searcher.h"
#include "app/widgets/pdf_view_controller.h"
#include "tests/support/app_test.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/run_sync.h"
#include "tests/support/test_paths.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

// Waits with waitUntil() before asking for the result, because result() on an unfinished future
// would block this thread.
template<class T>
T resultOf(QFuture<T> future)
{
    EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }));
    return future.result();
}

// Makes pages of two fixed lines, plus whatever `extra` returns for the page. `extra` is given the
// number from 1, so p == 2 is the page at index 1.
QList<QStringList> numberedPages(int count, const std::function<QStringList(int)> &extra = {})
{
    QList<QStringList> pages;
    for (int p = 1; p <= count; ++p) {
        QStringList lines{QStringLiteral("Page %1 heading").arg(p), QStringLiteral("plain filler text on this page")};
        if (extra)
            lines += extra(p);
        pages.append(lines);
    }
    return pages;
}

class PdfViewTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        view = std::make_unique<PdfPageView>();
        view->resize(800, 600);
        view->show();
        controller = new PdfViewController(view.get());
        controller->attach(view.get());
    }
    void TearDown() override
    {
        // The view goes before the parent fixture is taken down, and `controller` must not be used
        // after this.
        view.reset();
        AppTest::TearDown();
    }

    void openAndWait(const QByteArray &bytes)
    {
        view->open(bytes, QStringLiteral("test.pdf"));
        ASSERT_TRUE(waitUntil([&] { return view->isReady(); }));
    }
    // Until the visible pages are drawn sharp and nothing is being rendered.
    bool settle()
    {
        // Each try repaints first, since a page counts as drawn sharp only through a paint. The
        // current page number is read without a check, so a document has to be open.
        return waitUntil([&] {
            view->viewport()->repaint();
            return view->rendersInFlight() == 0 && view->wasPageDrawnSharp(*view->currentPageNumber() - 1);
        });
    }

    std::unique_ptr<PdfPageView> view;
    PdfViewController *controller = nullptr;
};

TEST_F(PdfViewTest, LaysOutPagesRendersWhatIsSeenAndFollowsTheCurrentPage)
{
    // The spies are set before the file is opened, so that no signal from the load is missed.
    QSignalSpy loaded(view.get(), &PdfPageView::loadFinished);
    QSignalSpy pages(view.get(), &PdfPageView::currentPageChanged);
    openAndWait(textPdf(numberedPages(6)));
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_TRUE(loaded.first().first().toBool());
    EXPECT_TRUE(controller->isReady());
    EXPECT_EQ(view->pageCount(), 6);
    EXPECT_EQ(view->currentPageNumber(), 1);

    // Pages fit the width with 8 around and between them.
    const QRectF first = view->pageRect(0);
    const QRectF second = view->pageRect(1);
    EXPECT_NEAR(first.top(), PdfPageView::kPageMargin, 0.01);
    EXPECT_NEAR(second.top() - first.bottom(), PdfPageView::kPageMargin, 0.01);
    EXPECT_NEAR(first.width(), view->viewport()->width() - 2 * PdfPageView::kPageMargin, 0.5);
    // The proportions of an A4 page, 297 by 210 mm: the height is about 1.414 times the width.
    EXPECT_NEAR(first.height() / first.width(), 297.0 / 210.0, 0.01);

    ASSERT_TRUE(settle());
    EXPECT_GT(view->cachedImageBytes(), 0);

    view->goToPage(4);
    // Page 4 is pageRect(3). The jump leaves the margin visible above it, so the offset is the
    // page's top less kPageMargin.
    EXPECT_NEAR(view->scrollOffset().y(), view->pageRect(3).top() - PdfPageView::kPageMargin, 1);
    EXPECT_EQ(view->currentPageNumber(), 4);
    EXPECT_EQ(pages.last().first().toInt(), 4);
    ASSERT_TRUE(settle());

    // A short animated jump ends on the page.
    view->goToPage(2, 180ms);
    // Steps past the 180 ms of the animation, so that it has ended when the page is checked.
    clock->advance(200ms);
    EXPECT_EQ(view->currentPageNumber(), 2);

    // Scrolling so that most of page 3 shows makes it current.
    view->verticalScrollBar()->setValue(int(view->pageRect(2).top() - 100));
    EXPECT_EQ(view->currentPageNumber(), 3);
    // The document has pages 1 to 6, so 0 and 7 are both outside; such jumps are ignored and not
    // moved to the nearest page.
    view->goToPage(0);
    view->goToPage(7);
    EXPECT_EQ(view->currentPageNumber(), 3);
}

TEST_F(PdfViewTest, ADamagedFileReportsAFailedLoad)
{
    QSignalSpy loaded(view.get(), &PdfPageView::loadFinished);
    view->open(damagedPdf(), QStringLiteral("broken.pdf"));
    // Waits for the signal and not for isReady(), which stays false for a damaged file.
    ASSERT_TRUE(waitUntil([&] { return loaded.size() == 1; }));
    EXPECT_FALSE(loaded.first().first().toBool());
    EXPECT_FALSE(view->isReady());
    EXPECT_FALSE(controller->isReady());
}

TEST_F(PdfViewTest, ZoomKeepsThePointUnderTheCursorAndBigPagesRenderInTiles)
{
    openAndWait(textPdf(numberedPages(3)));
    ASSERT_TRUE(settle());
    const double fitScale = view->scale();
    const QPointF anchor(200, 150);
    const QRectF before = view->viewportRect(0);
    // The anchor in the page's own units: its distance from the page's corner divided by the
    // scale. Multiplied by the new scale below, it must land on the anchor again, give or take 1.5
    // pixels.
    const QPointF inPage = (anchor - before.topLeft()) / fitScale;

    view->setZoom(PdfPageView::kMaxZoom, anchor);
    EXPECT_NEAR(view->scale(), fitScale * PdfPageView::kMaxZoom, 1e-6);
    const QPointF after = view->viewportRect(0).topLeft() + inPage * view->scale();
    EXPECT_NEAR(after.x(), anchor.x(), 1.5);
    EXPECT_NEAR(after.y(), anchor.y(), 1.5);
    // At four times the width a page is over 4 megapixels: only the tiles in and near the view
    // are rendered, each at most 1024 square.
    ASSERT_TRUE(settle());
    const QSize page = QSizeF(view->pageRect(0).size()).toSize();
    EXPECT_GT(qint64(page.width()) * page.height(), PdfPageView::kWholePageMaxPixels);
    // Room for 15 tiles of 1024x1024 at 4 bytes a pixel, 62,914,560 bytes. Images of whole pages
    // at this zoom would soon go over that.
    EXPECT_LE(view->cachedImageBytes(), qint64(3 * 3 + 6) * 1024 * 1024 * 4);

    // Values beyond either end are accepted and held to the limit: 100 becomes kMaxZoom, 0.01
    // becomes kMinZoom.
    view->setZoom(100);
    EXPECT_DOUBLE_EQ(view->zoom(), PdfPageView::kMaxZoom);
    view->setZoom(0.01);
    EXPECT_DOUBLE_EQ(view->zoom(), PdfPageView::kMinZoom);
}

TEST_F(PdfViewTest, TheImageCacheStaysWithinItsBound)
{
    openAndWait(textPdf(numberedPages(24)));
    view->setZoom(2.5);
    qint64 largest = 0;
    // Stops at pages 1, 3 and so on to 23. settle() comes before the measuring, so that the images
    // of each stop are already in the cache.
    for (int page = 1; page <= 24; page += 2) {
        view->goToPage(page);
        ASSERT_TRUE(settle()) << page;
        largest = std::max(largest, view->cachedImageBytes());
        ASSERT_LE(view->cachedImageBytes(), PdfPageView::kImageCacheBytes);
    }
    // The bound was reached (so eviction, not a small document, kept it there).
    EXPECT_GT(largest, PdfPageView::kImageCacheBytes * 3 / 4);
}

class PdfSearchTest : public PdfViewTest {
protected:
    void openWithSearcher(const QByteArray &bytes)
    {
        openAndWait(bytes);
        searcher = new PdfTextSearcher(controller, view.get());
        // This recorder is connected before the tests add handlers of their own. Qt calls slots in
        // the order they were connected, so those handlers find the newest step already in
        // `steps`.
        QObject::connect(searcher, &PdfTextSearcher::changed, searcher, [this] {
            Step step{int(searcher->matches().size()), searcher->searchedPageNumber().value_or(0), searcher->isSearching(),
                      searcher->searchText()};
            steps.append(step);
        });
        view->setPageOverlay([this](QPainter &painter, const QRectF &page, int index) {
            searcher->paintPageHighlights(painter, page, index);
        });
    }
    bool searchDone()
    {
        // Not searching is also the state before a search begins, so the text has to be set too.
        // After a reset to an empty text this would never become true.
        return waitUntil([&] { return !searcher->isSearching() && !searcher->searchText().isEmpty(); });
    }
    QString pageText(int pageNumber) { return resultOf(view->document()->pageText(pageNumber - 1)).value_or(QString()); }

    // What the searcher showed at one `changed` signal; searchedPage is 0 when no page had been
    // searched yet.
    struct Step {
        int matches;
        int searchedPage;
        bool searching;
        QString text;
    };
    PdfTextSearcher *searcher = nullptr;
    QList<Step> steps;
};

TEST_F(PdfSearchTest, FindsMatchesPageByPageInOrderAndPublishesProgress)
{
    openWithSearcher(textPdf(numberedPages(10, [](int p) {
        return p <= 3 ? QStringList{QStringLiteral("a Needle here and a needle there")} : QStringList{};
    })));
    // With `true` the search starts without the typing pause, so the clock need not be moved.
    searcher->startTextSearch(QStringLiteral("needle"), true);
    ASSERT_TRUE(searchDone());

    ASSERT_EQ(searcher->matches().size(), 6);
    for (int i = 0; i < 6; ++i) {
        const PdfTextSearcher::Match &match = searcher->matches().at(i);
        // Two matches a page on pages 1 to 3: matches 0 and 1 belong to page 1, 2 and 3 to page 2,
        // 4 and 5 to page 3.
        EXPECT_EQ(match.pageNumber, i / 2 + 1);
        // `start` is inside the match and `end` just after it. The text is lowered because the
        // search ignores case and finds "Needle" too.
        EXPECT_EQ(pageText(match.pageNumber).mid(match.start, match.end - match.start).toLower(), QStringLiteral("needle"));
    }
    // Page 1 holds matches 0 and 1, so page 2 starts at 2. For a page without matches after the
    // last one, the answer is 6, the number of matches and no valid index.
    EXPECT_EQ(searcher->firstMatchOfPage(2), 2);
    EXPECT_EQ(searcher->firstMatchOfPage(5), 6); // a page with text but no match
    // Published after every page: the third page's step says 6 found, still searching, page 3 of 10.
    auto third = std::find_if(steps.cbegin(), steps.cend(), [](const Step &s) { return s.searchedPage == 3; });
    ASSERT_NE(third, steps.cend());
    EXPECT_EQ(third->matches, 6);
    EXPECT_TRUE(third->searching);
    EXPECT_EQ(searcher->totalPageCount(), 10);
    // The first match became current and the view went to it.
    ASSERT_TRUE(waitUntil([&] { return searcher->knownMatchBounds(0).has_value(); }));
    EXPECT_EQ(searcher->currentIndex(), 0);
    EXPECT_EQ(view->currentPageNumber(), 1);
}

TEST_F(PdfSearchTest, PagesWithoutMatchesArePublishedAtMostEveryNoticeInterval)
{
    openWithSearcher(textPdf(numberedPages(12, [](int p) {
        return p == 2 || p == 9 ? QStringList{QStringLiteral("a needle here")} : QStringList{};
    })));
    // The fake clock moves only here: the interval passes as page 2's matches are published.
    QObject::connect(searcher, &PdfTextSearcher::changed, searcher, [this] {
        // Relies on the recorder having run first for the same signal, so that steps.last() is the
        // step just published.
        if (steps.last().searchedPage == 2)
            clock->advance(PdfTextSearcher::kNoticeInterval);
    });
    searcher->startTextSearch(QStringLiteral("needle"), true);
    ASSERT_TRUE(searchDone());
    QList<int> published;
    for (const Step &step : std::as_const(steps))
        published << step.searchedPage;
    // The start, each page with a new match (page 2 twice: its matches, then the first match
    // made current), the first page searched once the interval was over (page 3), and the end;
    // nothing for the other pages.
    EXPECT_EQ(published, (QList<int>{0, 2, 2, 3, 9, 12}));
    EXPECT_FALSE(steps.last().searching);
    EXPECT_EQ(steps.last().matches, 2);
}

TEST_F(PdfSearchTest, ASearchRepaintsOnlyThePagesWhoseHighlightsChange)
{
    openWithSearcher(textPdf(numberedPages(12, [](int p) {
        return p == 1 ? QStringList{QStringLiteral("filler"), QStringLiteral("a needle in the middle"), QStringLiteral("filler")}
                      : QStringList{};
    })));
    // Rendering has to be over before the spy is installed, or paints for sharper pages would be
    // counted as the search's.
    ASSERT_TRUE(settle());
    // Every area of the viewport painted from now on.
    struct PaintSpy : QObject {
        QList<QRect> areas;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                areas << static_cast<QPaintEvent *>(event)->rect();
            // Returning false lets the event through, so the viewport still paints as usual.
            return false;
        }
    } spy;
    view->viewport()->installEventFilter(&spy);
    searcher->startTextSearch(QStringLiteral("needle"), true);
    ASSERT_TRUE(searchDone());
    ASSERT_TRUE(waitUntil([&] { return searcher->knownMatchBounds(0).has_value(); }));
    // Lets repaints that are still queued happen while the spy is listening.
    QCoreApplication::processEvents();
    view->viewport()->removeEventFilter(&spy);

    ASSERT_EQ(searcher->matches().size(), 1);
    // Without this the loop below would pass even if nothing had been painted.
    ASSERT_FALSE(spy.areas.isEmpty());
    // toAlignedRect() rounds outwards, so an area that touches the page's fractional edge still
    // counts as inside.
    const QRect firstPage = view->viewportRect(0).toAlignedRect();
    for (const QRect &area : std::as_const(spy.areas))
        EXPECT_TRUE(firstPage.contains(area)) << area.x() << "," << area.y() << " " << area.width() << "x" << area.height();
    EXPECT_TRUE(view->wasPageDrawnSharp(0));
}

TEST_F(PdfSearchTest, HighlightBoxesCoverExactlyTheMatchedCharacters)
{
    openWithSearcher(textPdf({{QStringLiteral("first line"), QStringLiteral("the word Target sits mid line")},
                              {QStringLiteral("page two"), QStringLiteral("targets twice: target")}}));
    searcher->startTextSearch(QStringLiteral("target"), true);
    ASSERT_TRUE(searchDone());
    ASSERT_EQ(searcher->matches().size(), 3);
    for (int i = 0; i < 3; ++i) {
        const PdfTextSearcher::Match match = searcher->matches().at(i);
        const std::optional<QRectF> box = runSync(searcher->matchBounds(i));
        ASSERT_TRUE(box.has_value());
        // The expected box is put together from the boxes of the single characters. The first
        // replaces the null rectangle, and the others are united with it.
        QRectF characters;
        for (int c = match.start; c < match.end; ++c) {
            const std::optional<PdfTextSpan> one = resultOf(view->document()->textSpan(match.pageNumber - 1, c, 1));
            ASSERT_TRUE(one.has_value());
            characters = characters.isNull() ? one->bounds : characters.united(one->bounds);
        }
        EXPECT_NEAR(box->left(), characters.left(), 0.5) << i;
        EXPECT_NEAR(box->right(), characters.right(), 0.5) << i;
        EXPECT_NEAR(box->top(), characters.top(), 0.5) << i;
        EXPECT_NEAR(box->bottom(), characters.bottom(), 0.5) << i;
    }

    // Painted over the page where the characters are: the current match orange, others yellow.
    view->goToPage(2);
    ASSERT_TRUE(waitUntil([&] {
        view->viewport()->repaint();
        return searcher->knownMatchBounds(1) && searcher->knownMatchBounds(2) && view->wasPageDrawnSharp(1);
    }));
    // Makes the third match current. Match 1 is on the same page and stays an ordinary one, so one
    // picture shows both colours.
    runSync(searcher->goToMatchOfIndex(2));
    view->viewport()->repaint();
    const QImage shot = view->viewport()->grab().toImage();
    const QRectF page = view->viewportRect(1);
    const double scale = view->scale();
    auto centreOf = [&](int i) {
        const QRectF box = *searcher->knownMatchBounds(i);
        // The match box is in page units: its centre is scaled to pixels and moved by the page's
        // corner in the viewport.
        return (page.topLeft() + box.center() * scale).toPoint();
    };
    auto tint = [&](QPoint at) {
        // The lightest pixel of a small patch: the highlight over white paper.
        QRgb best = 0;
        // Looks at 13x5 pixels around the centre. The letters are darker than the tinted paper, so
        // the lightest pixel is one without ink.
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -6; dx <= 6; ++dx) {
                const QRgb p = shot.pixel(at + QPoint(dx, dy));
                if (qGray(p) > qGray(best))
                    best = p;
            }
        return QColor(best);
    };
    const QColor current = tint(centreOf(2));
    const QColor other = tint(centreOf(1));
    // Green tells the two apart, below 220 for the current match and above 235 for the other. Low
    // blue tells both from white paper.
    EXPECT_GT(current.red(), 240);
    EXPECT_LT(current.green(), 220); // orange over white
    EXPECT_LT(current.blue(), 160);
    EXPECT_GT(other.green(), 235);    // yellow over white
    EXPECT_LT(other.blue(), 180);
}

TEST_F(PdfSearchTest, ANewQueryWhileSearchingDropsTheOldResultsAndTextsAreReadOnce)
{
    const int pageCount = 40;
    openWithSearcher(textPdf(numberedPages(pageCount, [](int) {
        return QStringList{QStringLiteral("alpha and omega"), QStringLiteral("omega again")};
    })));
    // The new query starts from the old search's own progress, so it certainly lands mid-search.
    int stepsBefore = -1;
    // Noted inside the handler at the moment of the switch, and asserted later to show that the
    // old search was really still running.
    bool switchedWhileSearching = false;
    const QMetaObject::Connection switching = QObject::connect(searcher, &PdfTextSearcher::changed, searcher, [&] {
        // The handler acts once. stepsBefore is set before the new search starts, so a `changed`
        // signal sent from within that call returns here and does not start another.
        if (stepsBefore >= 0 || searcher->searchText() != QStringLiteral("alpha") ||
            searcher->searchedPageNumber().value_or(0) < 2)
            return;
        switchedWhileSearching = searcher->isSearching();
        stepsBefore = int(steps.size());
        searcher->startTextSearch(QStringLiteral("omega"), true);
    });
    searcher->startTextSearch(QStringLiteral("alpha"), true);
    ASSERT_TRUE(waitUntil([&] { return stepsBefore >= 0; }, 10s));
    QObject::disconnect(switching);
    ASSERT_TRUE(switchedWhileSearching);
    ASSERT_TRUE(searchDone());
    EXPECT_EQ(searcher->searchText(), QStringLiteral("omega"));
    // Each page has "omega" twice, once in either line, which makes 80 matches on 40 pages.
    ASSERT_EQ(searcher->matches().size(), 2 * pageCount);
    for (const PdfTextSearcher::Match &match : searcher->matches())
        EXPECT_EQ(pageText(match.pageNumber).mid(match.start, match.end - match.start), QStringLiteral("omega"));
    // After the switch, nothing of the old search was published again.
    for (int i = stepsBefore; i < steps.size(); ++i)
        EXPECT_EQ(steps.at(i).text, QStringLiteral("omega")) << i;

    // The same text again starts nothing; a new text reuses every page text already read.
    const int published = int(steps.size());
    searcher->startTextSearch(QStringLiteral("omega"), true);
    EXPECT_EQ(steps.size(), published);
    searcher->startTextSearch(QStringLiteral("again"), true);
    ASSERT_TRUE(searchDone());
    EXPECT_EQ(searcher->matches().size(), pageCount);
    // Three searches ran, but each of the 40 page texts was asked for once: "omega" took over what
    // "alpha" had read, and "again" read nothing new.
    EXPECT_EQ(searcher->pageTextRequests(), pageCount);
}

// With helper processes reading pages beside the worker, pages come back in any order; the search
// still takes them in page order, so its matches, its progress and its first match are those of a
// page-by-page search, and a newer query still drops the older one.
TEST_F(PdfSearchTest, PagesReadSideBySideGiveTheMatchesInPageOrder)
{
    // Set only around the opening, so that documents opened by later tests do not find it in the
    // environment.
    qputenv("NESTOVA_PDF_TEXT_HELPER", pdfTextHelperProgram().toLocal8Bit());
    const int pageCount = 40;
    const QByteArray pdf = textPdf(numberedPages(pageCount, [](int p) {
        QStringList lines{QStringLiteral("alpha on every page")};
        // Multiples of 3 carry the word: odd ones such as 9 once, even ones such as 12 twice, the
        // second time in capitals.
        if (p % 3 == 0)
            lines << (p % 2 ? QStringLiteral("one needle") : QStringLiteral("a needle and a NEEDLE"));
        return lines;
    }));
    openWithSearcher(pdf);
    qunsetenv("NESTOVA_PDF_TEXT_HELPER");
    PdfTextExtraction *extraction = view->document()->textExtraction();
    ASSERT_NE(extraction, nullptr);

    // Hold the worker so that the helpers read pages; switch queries once the first is under way.
    std::atomic<bool> release{false};
    PdfWorker::shared()->post(0, PdfWorker::Priority::VisiblePage, [&] {
        // The worker's thread sleeps here until `release` is set, which is why the flag is atomic.
        // The count ends the wait after some 20 seconds at the least, even if nobody sets it.
        for (int i = 0; i < 20000 && !release; ++i)
            std::this_thread::sleep_for(1ms);
    });
    searcher->startTextSearch(QStringLiteral("alpha"), true);
    ASSERT_TRUE(waitUntil([&] { return searcher->searchedPageNumber().value_or(0) >= 2; }, 10s));
    const int stepsBefore = int(steps.size());
    searcher->startTextSearch(QStringLiteral("needle"), true);
    const bool helpersRead = waitUntil([&] {
        const std::vector<int> pages = extraction->pagesReadByHelpers();
        // Adds up the pages read by the separate helpers; four or more prove that they took part
        // in the search.
        return std::accumulate(pages.begin(), pages.end(), 0) >= 4;
    });
    // The worker is let go before the result is asserted, so a failure at that point does not
    // leave it waiting.
    release = true;
    ASSERT_TRUE(helpersRead);
    ASSERT_TRUE(searchDone());

    // What a page-by-page search finds, from each page's text as the worker alone reads it.
    PdfDocumentEngine sequential(PdfWorker::shared());
    sequential.setTextExtractionOptions(PdfTextExtraction::Options{QString(), 1});
    ASSERT_TRUE(runSync(sequential.open(pdf)));
    QList<PdfTextSearcher::Match> expected;
    for (int page = 1; page <= pageCount; ++page) {
        const QString text = resultOf(sequential.pageText(page - 1)).value_or(QString());
        // The 6 is the length of "needle", giving an `end` just after the match, as the searcher
        // has it.
        for (const qsizetype at : findTextMatches(text, QStringLiteral("needle")))
            expected.append({page, int(at), int(at) + 6});
    }
    ASSERT_EQ(expected.size(), 19); // one on each odd multiple of 3, two on each even one
    EXPECT_EQ(searcher->matches(), expected);
    // Page 3 holds match 0, so the first match of page 6 is number 1, even if page 6 was read
    // earlier.
    EXPECT_EQ(searcher->firstMatchOfPage(6), 1);
    EXPECT_EQ(searcher->currentIndex(), 0);
    int lastPage = 0, lastCount = 0;
    for (int i = stepsBefore; i < steps.size(); ++i) {
        EXPECT_EQ(steps.at(i).text, QStringLiteral("needle")) << i;
        // Neither the page nor the count may go back from one step to the next, as they would if
        // pages were taken in the order they came in.
        EXPECT_GE(steps.at(i).searchedPage, lastPage) << i;
        EXPECT_GE(steps.at(i).matches, lastCount) << i;
        lastPage = steps.at(i).searchedPage;
        lastCount = steps.at(i).matches;
    }
}

TEST_F(PdfSearchTest, TypingWaitsForAPauseAndAnEmptyTextResets)
{
    openWithSearcher(textPdf({{QStringLiteral("apple banana cherry")}}));
    // Without the second argument the search waits for a pause of 500 ms, counted on the fake
    // clock.
    searcher->startTextSearch(QStringLiteral("app"));
    clock->advance(400ms);
    EXPECT_TRUE(searcher->searchText().isEmpty());
    searcher->startTextSearch(QStringLiteral("banana"));
    // The second text starts the pause anew. 899 ms after "app" nothing has been searched; 1 ms
    // later "banana" has had its full 500, and "app" was dropped.
    clock->advance(499ms);
    EXPECT_TRUE(searcher->searchText().isEmpty());
    clock->advance(1ms);
    ASSERT_TRUE(searchDone());
    EXPECT_EQ(searcher->searchText(), QStringLiteral("banana"));
    EXPECT_EQ(searcher->matches().size(), 1);

    // An empty text takes effect within the call: matches, current index and progress are gone
    // before the next line runs.
    searcher->startTextSearch(QString(), true);
    EXPECT_TRUE(searcher->matches().isEmpty());
    EXPECT_FALSE(searcher->currentIndex().has_value());
    EXPECT_FALSE(searcher->searchedPageNumber().has_value());
    EXPECT_TRUE(searcher->searchText().isEmpty());
}

} // namespace
} // namespace nestova::test

/*
 * Finds a text in a PDF page by page, keeps the hits and draws them over the pages. A request
 * passes the typing timer or goes straight to beginSearch, which draws a new serial and starts the
 * search coroutine. That coroutine reads page texts through a cache and appends to m_matches,
 * while m_pageFirstMatch maps a page to its place in that list. Painting and goToMatchOfIndex read
 * both and fetch match boxes on demand. After a wait, a coroutine must check that the searcher
 * still lives before it touches a member, and that its serial still holds before it publishes
 * results.
 */
#include "app/widgets/pdf_text_searcher.h"

#include <QCoroFuture>
#include <QPainter>

#include "app/config/campus_palette.h"
#include "app/utils/text_matches.h"
#include "app/widgets/pdf_view_controller.h"
#include "engine/async/detached.h"
#include "engine/clock.h"

namespace nestova {

PdfTextSearcher::PdfTextSearcher(PdfViewController *controller, QObject *parent)
    : QObject(parent), m_controller(controller), m_typingTimer(Clock::current().createTimer())
{
    m_typingTimer->setSingleShot(true);
    connect(m_typingTimer.get(), &ClockTimer::timeout, this, [this] { beginSearch(m_pendingText); });
}

PdfTextSearcher::~PdfTextSearcher() = default;

std::optional<int> PdfTextSearcher::firstMatchOfPage(int pageNumber) const
{
    auto found = m_pageFirstMatch.constFind(pageNumber);
    if (found == m_pageFirstMatch.constEnd())
        return std::nullopt;
    return found.value();
}

void PdfTextSearcher::startTextSearch(const QString &text, bool searchImmediately)
{
    // Stopped for immediate searches too; otherwise an older pending text would fire later and
    // replace the newer search.
    m_typingTimer->stop();
    // The page readers start while the user types, so the typing pause hides their start.
    if (!text.isEmpty() && m_controller && m_controller->document() && m_controller->document()->textExtraction())
        m_controller->document()->textExtraction()->prepare();
    if (searchImmediately) {
        beginSearch(text);
        return;
    }
    m_pendingText = text;
    m_typingTimer->start(kTypingPause);
}

void PdfTextSearcher::beginSearch(const QString &text)
{
    if (text.isEmpty()) {
        resetTextSearch();
        return;
    }
    // No new serial is drawn here, so a search already running for this text goes on undisturbed.
    if (text == m_searchText)
        return;
    const quint64 serial = ++m_serial;
    startDetached(search(text, serial));
}

void PdfTextSearcher::resetTextSearch()
{
    m_typingTimer->stop();
    // A search suspended in co_await sees the changed serial when it resumes and returns without
    // adding results.
    ++m_serial;
    // Collected before the clearing below, because these pages still show the old marks and must
    // be repainted without them.
    const QList<int> highlighted = pagesWithMatches();
    m_searchText.clear();
    m_matches.clear();
    m_pageFirstMatch.clear();
    m_current.reset();
    m_searching = false;
    m_searchedPage.reset();
    m_totalPages.reset();
    notify(highlighted);
}

void PdfTextSearcher::notify(const QList<int> &changedPages)
{
    // An empty list means that only the progress changed: listeners are told, but no page is
    // repainted.
    if (m_controller && !changedPages.isEmpty())
        m_controller->invalidatePages(changedPages);
    Q_EMIT changed();
}

// The text is taken by value because the coroutine runs on after the caller's string may be gone.
QCoro::Task<> PdfTextSearcher::search(QString text, quint64 serial)
{
    QPointer<PdfTextSearcher> self(this);
    const QList<int> highlighted = pagesWithMatches();
    m_searchText = text;
    m_matches.clear();
    m_pageFirstMatch.clear();
    m_current.reset();
    // Without a ready view the total is 0, so the loop is skipped and m_searching stays false.
    const int total = m_controller ? m_controller->pageCount() : 0;
    m_totalPages = total;
    m_searchedPage.reset();
    m_searching = total > 0;
    notify(highlighted);
    qint64 lastNoticeMs = Clock::current().monotonicMs();
    for (int page = 1; page <= total; ++page) {
        m_searchedPage = page;
        // Page 1 asks for pages 1 to 17; page 2 then adds only page 18, since askPageText skips
        // those already read or under way.
        for (int ahead = page; ahead <= std::min(total, page + kPagesAhead); ++ahead)
            askPageText(ahead);
        auto reading = pageText(page);
        const std::optional<QString> content = co_await std::move(reading);
        // The self check comes first, because reading m_serial of a destroyed searcher would touch
        // freed memory.
        if (!self || serial != m_serial)
            co_return;
        const qsizetype before = m_matches.size();
        if (content && !content->isEmpty()) {
            // Stored for a page with text even if nothing matches there; the index is then where
            // the next match will go. With three matches on page 1 and none on page 2, page 2 gets
            // index 3, so readers must still compare the match's page number.
            m_pageFirstMatch.insert(page, int(m_matches.size()));
            for (const qsizetype at : findTextMatches(*content, text))
                m_matches.append(Match{page, int(at), int(at + text.size())});
        }
        // Updated before notify, so that the notice for the last page already reports the search
        // as finished.
        m_searching = page < total;
        const bool found = m_matches.size() > before;
        const qint64 nowMs = Clock::current().monotonicMs();
        if (found || !m_searching || nowMs - lastNoticeMs >= kNoticeInterval.count()) {
            lastNoticeMs = nowMs;
            notify(found ? QList<int>{page} : QList<int>{});
        }
        // Until some page has matched, before is 0, so the jump to the first match happens once
        // per search. It is detached, so the loop does not wait for the box to be measured.
        if (before == 0 && found)
            startDetached(goToMatchOfIndex(0));
    }
}

void PdfTextSearcher::askPageText(int pageNumber)
{
    if (m_pageTexts.contains(pageNumber) || m_pageTextsAsked.contains(pageNumber))
        return;
    PdfDocumentEngine *document = m_controller ? m_controller->document() : nullptr;
    if (!document)
        return;
    ++m_pageTextRequests;
    // Page numbers are 1-based here, while the document engine counts from 0.
    m_pageTextsAsked.insert(pageNumber, document->pageText(pageNumber - 1));
}

QCoro::Task<std::optional<QString>> PdfTextSearcher::pageText(int pageNumber)
{
    if (auto known = m_pageTexts.constFind(pageNumber); known != m_pageTexts.constEnd())
        co_return known.value();
    askPageText(pageNumber);
    auto asked = m_pageTextsAsked.constFind(pageNumber);
    // Nothing was asked when there is no document; the caller then treats the page as having no
    // text.
    if (asked == m_pageTextsAsked.constEnd())
        co_return std::nullopt;
    QPointer<PdfTextSearcher> self(this);
    // Copied out of the hash, because entries may be added or removed during the wait and the
    // iterator must not be used after it.
    QFuture<std::optional<QString>> future = asked.value();
    const std::optional<QString> text = co_await future;
    if (!self)
        co_return std::nullopt;
    // A page whose text cannot be read counts as a page without text, and is not asked again.
    if (!m_pageTexts.contains(pageNumber))
        m_pageTexts.insert(pageNumber, text.value_or(QString()));
    // Removed only once m_pageTexts holds the page, so askPageText finds it in one of the two
    // hashes and does not ask again.
    m_pageTextsAsked.remove(pageNumber);
    co_return text;
}

QCoro::Task<> PdfTextSearcher::goToMatchOfIndex(int index)
{
    if (index < 0 || index >= m_matches.size())
        co_return;
    QPointer<PdfTextSearcher> self(this);
    const quint64 serial = m_serial;
    // A copy, since a new search may clear m_matches during the wait below.
    const Match match = m_matches.at(index);
    // The page losing the current mark needs a repaint as well as the one gaining it; when both
    // are the same page it is listed once.
    QList<int> changedPages{match.pageNumber};
    if (m_current && *m_current < m_matches.size() && m_matches.at(*m_current).pageNumber != match.pageNumber)
        changedPages << m_matches.at(*m_current).pageNumber;
    m_current = index;
    notify(changedPages);
    auto measuring = matchBounds(index);
    const std::optional<QRectF> bounds = co_await std::move(measuring);
    // A newer search or a later jump to another match wins over this one, so the view does not
    // scroll back to an outdated place.
    if (!self || serial != m_serial || m_current != index || !m_controller)
        co_return;
    if (bounds)
        m_controller->ensureVisible(m_controller->calcRectForRectInsidePage(match.pageNumber, *bounds));
    m_controller->setCurrentPageNumber(match.pageNumber);
    // matchBounds stores the box without repainting, unlike askBounds, so the page is drawn again
    // now that its mark can be placed.
    m_controller->invalidatePages({match.pageNumber});
}

std::optional<QRectF> PdfTextSearcher::knownMatchBounds(int index) const
{
    if (index < 0 || index >= m_matches.size())
        return std::nullopt;
    const Match &match = m_matches.at(index);
    // A missing key also yields none, so the result does not tell a box not yet read from a match
    // without one.
    return m_bounds.value(BoundsKey{match.pageNumber, match.start, match.end});
}

QCoro::Task<std::optional<QRectF>> PdfTextSearcher::matchBounds(int index)
{
    if (index < 0 || index >= m_matches.size())
        co_return std::nullopt;
    const Match match = m_matches.at(index);
    const BoundsKey key{match.pageNumber, match.start, match.end};
    if (auto known = m_bounds.constFind(key); known != m_bounds.constEnd())
        co_return known.value();
    PdfDocumentEngine *document = m_controller ? m_controller->document() : nullptr;
    if (!document)
        co_return std::nullopt;
    QPointer<PdfTextSearcher> self(this);
    ++m_boundsRequests;
    // Marked as asked so that painting during the wait does not request the same box through
    // askBounds.
    m_boundsAsked.insert(key);
    QFuture<std::optional<PdfTextSpan>> future = document->textSpan(match.pageNumber - 1, match.start, match.end - match.start);
    const std::optional<PdfTextSpan> span = co_await future;
    if (!self)
        co_return std::nullopt;
    std::optional<QRectF> bounds;
    if (span)
        bounds = span->bounds;
    // An absent box is stored too, which keeps later calls from asking for it again.
    m_bounds.insert(key, bounds);
    co_return bounds;
}

void PdfTextSearcher::askBounds(const BoundsKey &key)
{
    if (m_bounds.contains(key) || m_boundsAsked.contains(key))
        return;
    PdfDocumentEngine *document = m_controller ? m_controller->document() : nullptr;
    if (!document)
        return;
    ++m_boundsRequests;
    m_boundsAsked.insert(key);
    // Passing this as context runs the continuation in the searcher's thread and drops it if the
    // searcher is destroyed first. The repaint it triggers then finds the box in m_bounds.
    document->textSpan(key.page - 1, key.start, key.end - key.start).then(this, [this, key](std::optional<PdfTextSpan> span) {
        m_bounds.insert(key, span ? std::optional<QRectF>(span->bounds) : std::nullopt);
        if (m_controller)
            m_controller->invalidatePages({key.page});
    });
}

void PdfTextSearcher::paintPageHighlights(QPainter &painter, const QRectF &pageRect, int pageIndex)
{
    const int pageNumber = pageIndex + 1;
    const std::optional<int> first = firstMatchOfPage(pageNumber);
    if (!first || !m_controller || !m_controller->document())
        return;
    const QSizeF points = m_controller->document()->pageSize(pageIndex);
    if (points.isEmpty())
        return;
    // Boxes are in points, the painter in viewport pixels. A page 600 points wide drawn 900 pixels
    // wide gives sx = 1.5, so a box at x = 100 lands 150 pixels from the page's left edge.
    const double sx = pageRect.width() / points.width();
    const double sy = pageRect.height() / points.height();
    const CampusPalette palette;
    // Matches are appended in page order, so a page's matches are contiguous and the loop can stop
    // at the first one from another page.
    for (int i = *first; i < m_matches.size() && m_matches.at(i).pageNumber == pageNumber; ++i) {
        const Match &match = m_matches.at(i);
        const BoundsKey key{match.pageNumber, match.start, match.end};
        auto known = m_bounds.constFind(key);
        if (known == m_bounds.constEnd()) {
            askBounds(key);
            continue;
        }
        if (!known.value())
            continue;
        const QRectF box = *known.value();
        const QRectF at(pageRect.x() + box.x() * sx, pageRect.y() + box.y() * sy, box.width() * sx, box.height() * sy);
        // Half seen through, so that the words stay legible under the mark.
        QColor mark = QColor::fromRgba(m_current == i ? palette.currentSearchMatch() : palette.searchMatch());
        mark.setAlpha(127);
        painter.fillRect(at, mark);
    }
}

} // namespace nestova

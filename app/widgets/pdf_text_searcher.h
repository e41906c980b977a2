#pragma once

#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QRgb>
#include <QSet>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

#include "app/services/media/pdf_document_engine.h"

class QPainter;

namespace nestova {

class ClockTimer;
class PdfViewController;

// Searches the text of a PDF page by page, from the first page, and publishes what it found as it
// goes: at once for a page with new matches, otherwise at most every kNoticeInterval, and when the
// search ends. So the first matches and the progress show before the whole document is searched,
// while a long search costs the UI thread a handful of redraws instead of one per page. Only the
// pages whose highlights changed are repainted. Each page's text is read once for the searcher's life and reused by later searches;
// the box of a match is asked of the document only when the match is shown. Every search has a
// serial number: a newer search stops an older one at its next step and keeps its results out.
class PdfTextSearcher : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTypingPause{500};
    // The longest a running search keeps its progress to itself.
    static constexpr std::chrono::milliseconds kNoticeInterval{100};
    // Pages whose text is asked for ahead of the page being searched, so that the worker never
    // waits for the UI thread between pages.
    static constexpr int kPagesAhead = 16;

    struct Match {
        int pageNumber = 0; // 1-based
        int start = 0;      // character range in the page's text
        int end = 0;
        bool operator==(const Match &) const = default;
    };

    explicit PdfTextSearcher(PdfViewController *controller, QObject *parent = nullptr);
    ~PdfTextSearcher() override;

    // Starts a search for `text` after the typing pause (a newer request within it replaces this
    // one), or at once. The text of the current search does not start again; an empty text resets.
    void startTextSearch(const QString &text, bool searchImmediately = false);
    // Stops the running search and clears matches, current match and progress.
    void resetTextSearch();

    QString searchText() const { return m_searchText; }
    const QList<Match> &matches() const { return m_matches; }
    std::optional<int> currentIndex() const { return m_current; }
    bool isSearching() const { return m_searching; }
    std::optional<int> searchedPageNumber() const { return m_searchedPage; }
    std::optional<int> totalPageCount() const { return m_totalPages; }
    // The index of a page's first match, for pages that had text in this search.
    std::optional<int> firstMatchOfPage(int pageNumber) const;

    // Makes match `index` the current one and brings it into view.
    QCoro::Task<> goToMatchOfIndex(int index);
    // The bounding box of a match's characters, in points inside its page (none when the
    // document gives no box).
    QCoro::Task<std::optional<QRectF>> matchBounds(int index);
    // The box already read, without asking.
    std::optional<QRectF> knownMatchBounds(int index) const;

    // Fills every match on the page (0-based) in yellow, the current one in orange; asks for the
    // boxes it does not know yet and repaints when they come.
    void paintPageHighlights(QPainter &painter, const QRectF &pageRect, int pageIndex);

    // For tests: how often a page's text and a match's box were asked of the document.
    int pageTextRequests() const { return m_pageTextRequests; }
    int boundsRequests() const { return m_boundsRequests; }

Q_SIGNALS:
    // The matches, the current match or the progress changed.
    void changed();

private:
    struct BoundsKey {
        int page;
        int start;
        int end;
        bool operator==(const BoundsKey &) const = default;
        friend size_t qHash(const BoundsKey &key, size_t seed = 0) { return qHashMulti(seed, key.page, key.start, key.end); }
    };

    void beginSearch(const QString &text);
    QCoro::Task<> search(QString text, quint64 serial);
    QCoro::Task<std::optional<QString>> pageText(int pageNumber);
    void askPageText(int pageNumber);
    void askBounds(const BoundsKey &key);
    // Tells the listeners, and repaints the given pages (1-based), whose highlights changed.
    void notify(const QList<int> &changedPages);
    // The pages (1-based) that hold matches of the current search.
    QList<int> pagesWithMatches() const { return m_pageFirstMatch.keys(); }

    QPointer<PdfViewController> m_controller;
    std::unique_ptr<ClockTimer> m_typingTimer;
    QString m_pendingText;

    quint64 m_serial = 0;
    QString m_searchText;
    QList<Match> m_matches;
    QHash<int, int> m_pageFirstMatch;
    std::optional<int> m_current;
    bool m_searching = false;
    std::optional<int> m_searchedPage;
    std::optional<int> m_totalPages;

    QHash<int, QString> m_pageTexts; // read once, kept
    QHash<int, QFuture<std::optional<QString>>> m_pageTextsAsked;
    QHash<BoundsKey, std::optional<QRectF>> m_bounds;
    QSet<BoundsKey> m_boundsAsked;
    int m_pageTextRequests = 0;
    int m_boundsRequests = 0;
};

} // namespace nestova

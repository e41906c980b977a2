#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

#include "engine/async/generation.h"

namespace nestova {

// One page of a list as the server sends it: its items and the cursor of the page after it
// (empty when this page is the last).
struct LoadedPage {
    QList<QJsonObject> items;
    QString nextCursor;
};

// Loads a list page by page: the first page (again on reload), then the next ones from the
// cursor the last page gave. It holds the items of the pages loaded since the last reload.
//
// Late answers are dropped by its Generation: a reload makes every answer asked before it stale
// (a next page that lands after a reload never joins the new list), and no load ever drops a
// newer one. Overlapping reloads follow the screen's choice:
//  - Restart: a reload asked while one runs is sent at once; the older answer is dropped.
//  - FollowUp: a reload asked while one runs is held, and one more reload follows the running
//    one however many were asked meanwhile (a burst of live changes gives one more load).
class PagedLoader : public QObject {
    Q_OBJECT
public:
    enum class Overlap { Restart, FollowUp };
    using Fetch = std::function<QCoro::Task<LoadedPage>(QString cursor)>;

    // What one call got: `current` is false when its answer was dropped (a newer load runs, it
    // was folded into a running one, there was nothing to ask, or the loader is gone).
    struct Answer {
        bool current = false;
        bool first = false;
        std::optional<LoadedPage> page;
        std::exception_ptr failure;
    };

    // `fetch` is asked with an empty cursor for the first page.
    explicit PagedLoader(Fetch fetch, QObject *parent = nullptr);

    void setOverlap(Overlap overlap) { m_overlap = overlap; }
    Overlap overlap() const { return m_overlap; }

    // Loads the first page; the items so far are replaced when it lands.
    QCoro::Task<Answer> reload();
    // Loads the page after the last one, unless the end was reached, a reload runs or a next
    // page is already on its way.
    QCoro::Task<Answer> next();

    // Whether a reload (or its follow-up) or a next page is on its way.
    bool isRunning() const { return m_reloads > 0 || m_nextsRunning > 0; }
    // Whether a reload (or its follow-up) is on its way.
    bool isReloading() const { return m_reloads > 0; }
    bool isLoadingNext() const { return m_nextTicket != 0 && m_generation.isCurrent(m_nextTicket); }
    // FollowUp: whether a reload was asked while one runs, so one more follows it.
    bool isFollowUpAsked() const { return m_again; }
    // Whether the answer of the newest load is still to come. Unlike isRunning(), an older load
    // whose answer will be dropped does not count: a list is busy until the answer it shows lands.
    bool isAwaitingNewest() const { return m_awaitedTicket != 0 && m_generation.isCurrent(m_awaitedTicket); }
    // Whether the first page has landed since the loader was made.
    bool hasLanded() const { return m_landed; }
    // Whether a page follows the last one that landed.
    bool hasMore() const { return !m_cursor.isEmpty(); }
    const QString &cursor() const { return m_cursor; }
    const QList<QJsonObject> &items() const { return m_items; }
    // The failure of the last load that failed, until a load lands.
    std::exception_ptr failure() const { return m_failure; }
    // Drops every answer on its way and the list held, as for a new query: the next page asked
    // for is a first page again.
    void clear();
    // Hands the items over (to be freed elsewhere, say); the loader holds none after it.
    QList<QJsonObject> takeItems() { return std::exchange(m_items, {}); }

Q_SIGNALS:
    // A load was sent (`first`: a reload).
    void started(bool first);
    // A current page landed; items() holds it.
    void landed(bool first);
    // A current load failed; failure() holds why.
    void failed(bool first);
    void runningChanged(bool running);

private:
    QCoro::Task<Answer> fetchOnce(quint64 ticket, QString cursor, bool first);
    void land(const LoadedPage &page, bool first);
    void setRunning(bool wasRunning);

    Fetch m_fetch;
    Overlap m_overlap = Overlap::Restart;
    Generation m_generation;
    QList<QJsonObject> m_items;
    QString m_cursor;
    std::exception_ptr m_failure;
    int m_reloads = 0;         // reloads on their way (Restart lets them overlap)
    int m_nextsRunning = 0;    // next pages on their way, a stale one included
    quint64 m_nextTicket = 0;  // the ticket of the newest next page on its way
    quint64 m_awaitedTicket = 0; // the ticket of the newest load until its answer comes
    bool m_again = false;      // FollowUp: a reload was asked while one ran
    bool m_landed = false;
};

} // namespace nestova

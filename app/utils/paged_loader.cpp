/*
 * Runs the fetches of a paged list as coroutines and keeps the items, cursor and failure they
 * leave. reload and next both go through fetchOnce, which compares the ticket of its load with the
 * current generation and either drops the answer or stores it through land. The loader may be
 * deleted during any signal or await, so members are touched after one only once a QPointer has
 * been checked.
 */
#include "app/utils/paged_loader.h"

#include <QPointer>

#include "engine/async/cancelled.h"

namespace nestova {

PagedLoader::PagedLoader(Fetch fetch, QObject *parent) : QObject(parent), m_fetch(std::move(fetch)) {}

QCoro::Task<PagedLoader::Answer> PagedLoader::reload()
{
    if (m_overlap == Overlap::FollowUp && m_reloads > 0) {
        // The running reload goes once more when it ends: the list the server has then is the
        // one shown.
        m_again = true;
        co_return Answer{false, true, std::nullopt, nullptr};
    }
    QPointer self(this);
    // Read before the counter changes, so that setRunning signals only a real change between idle
    // and busy.
    const bool wasRunning = isRunning();
    ++m_reloads;
    setRunning(wasRunning);
    Answer answer;
    std::exception_ptr cancelled;
    do {
        m_again = false;
        // A new ticket makes every earlier load stale, next pages included.
        const quint64 ticket = m_generation.next();
        m_awaitedTicket = ticket;
        Q_EMIT started(true);
        if (!self)
            co_return Answer{false, true, std::nullopt, nullptr};
        try {
            answer = co_await fetchOnce(ticket, QString(), true);
        } catch (...) {
            // Held back so that the counter below is lowered before the exception leaves;
            // otherwise the loader would look busy for good.
            cancelled = std::current_exception();
        }
        if (!self)
            break;
    } while (m_again && !cancelled);
    if (self) {
        const bool before = isRunning();
        --m_reloads;
        setRunning(before);
    }
    if (cancelled)
        std::rethrow_exception(cancelled);
    co_return answer;
}

QCoro::Task<PagedLoader::Answer> PagedLoader::next()
{
    const bool nextOnItsWay = m_nextTicket != 0 && m_generation.isCurrent(m_nextTicket);
    if (m_reloads > 0 || !m_landed || m_cursor.isEmpty() || nextOnItsWay)
        co_return Answer{};
    QPointer self(this);
    const bool wasRunning = isRunning();
    // A next page shares the current ticket instead of taking a new one: a later reload makes it
    // stale, but it makes nothing else stale.
    const quint64 ticket = m_generation.current();
    m_nextTicket = ticket;
    m_awaitedTicket = ticket;
    ++m_nextsRunning;
    setRunning(wasRunning);
    Q_EMIT started(false);
    std::exception_ptr cancelled;
    Answer answer;
    if (self) {
        try {
            answer = co_await fetchOnce(ticket, m_cursor, false);
        } catch (...) {
            cancelled = std::current_exception();
        }
    }
    if (self) {
        const bool before = isRunning();
        --m_nextsRunning;
        // After a reload, a newer next page may have stored its own ticket here, which a stale one
        // must not erase.
        if (m_nextTicket == ticket)
            m_nextTicket = 0;
        setRunning(before);
    }
    if (cancelled)
        std::rethrow_exception(cancelled);
    co_return answer;
}

QCoro::Task<PagedLoader::Answer> PagedLoader::fetchOnce(quint64 ticket, QString cursor, bool first)
{
    QPointer self(this);
    // The fetch is kept in the frame: it is awaited even when the loader goes meanwhile.
    const Fetch fetch = m_fetch;
    Answer answer;
    answer.first = first;
    try {
        auto pending = fetch(std::move(cursor));
        answer.page = co_await std::move(pending);
    } catch (...) {
        answer.failure = std::current_exception();
    }
    // Cleared before the cancellation and staleness exits, so no way out leaves the loader waiting
    // for this ticket.
    if (self && m_awaitedTicket == ticket)
        m_awaitedTicket = 0;
    rethrowIfCancelled(answer.failure);
    if (!self || !m_generation.isCurrent(ticket))
        co_return Answer{false, first, std::nullopt, nullptr};
    answer.current = true;
    if (answer.failure) {
        // The items and cursor stay as they were, so a failed next page can be asked for again.
        m_failure = answer.failure;
        Q_EMIT failed(first);
    } else {
        land(*answer.page, first);
    }
    co_return answer;
}

void PagedLoader::clear()
{
    // Answers on their way turn stale, but their coroutines still run to the end and lower the
    // running counters themselves, so those are not reset here.
    m_generation.next();
    m_items.clear();
    m_cursor.clear();
    m_failure = nullptr;
    m_landed = false;
    m_again = false;
}

void PagedLoader::land(const LoadedPage &page, bool first)
{
    if (first)
        m_items = page.items;
    else
        m_items.append(page.items);
    m_cursor = page.nextCursor;
    m_failure = nullptr;
    m_landed = true;
    // Emitted last, when the list and cursor are already new for the slots that read them.
    Q_EMIT landed(first);
}

void PagedLoader::setRunning(bool wasRunning)
{
    if (wasRunning != isRunning())
        Q_EMIT runningChanged(isRunning());
}

} // namespace nestova

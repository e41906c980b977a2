#pragma once

// The rows of a list screen on TimelineView as the screen rebuilds them after every change: its
// head, its cards and its status rows in order, each under a stable key.
//
// A row is described by what the screen knows of it at once (its type, its item, its text).
// What is worked out from that (a name looked up, whether a post is the viewer's own, ...) is
// completed only when the list first asks for the row's data to measure or show it, and kept.
// Kinds must tell their rows apart and estimate heights from the description alone.
//
// Many new rows at once are handed to the list in stages: the first kStage at once, the rest in
// slices on later turns of the event loop, after the paints. A reply of thousands of items costs the first
// paint what the window shows, not what the list holds. While rows wait, `isHanding` is true
// and the list's end is not the end of the rows (screens page only after it). Once they are all
// in the list, the source says so (`onHandedOver`): rows that all fit in the view change no
// distance from the list's end, so a screen that pages on that distance asks there as well.

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "app/widgets/timeline_source.h"

namespace nestova {

// Runs `work` on a later turn of the event loop, after the paints already asked for: paints
// are posted events, and a timer's turn comes after the posted events (a zero timer would be a
// posted event itself, of a higher priority than paints).
template<class Work>
void afterPendingPaints(QObject *context, Work work)
{
    QTimer::singleShot(1, Qt::PreciseTimer, context, std::move(work));
}

// The rows a list screen has: its head (the screen's own widgets, scrolling with the list), an
// item's card, and the status rows around them.
enum class ListRowType { Head, Card, Skeleton, Failure, Empty, LoadingMore, End };

// A list screen's rows in order with their keys, as KeyedRowSource::setRows takes them; status
// rows are made from `base` with their type and text.
template<class Row>
struct KeyedRows {
    explicit KeyedRows(qsizetype cards, Row base = Row()) : base(std::move(base))
    {
        ids.reserve(cards + 4);
        rows.reserve(cards + 4);
    }
    void add(QString id, Row row)
    {
        ids << std::move(id);
        rows << std::move(row);
    }
    void status(QString id, ListRowType type, QString text = QString())
    {
        Row row = base;
        row.type = type;
        row.text = std::move(text);
        add(std::move(id), std::move(row));
    }

    Row base;
    QStringList ids;
    QList<Row> rows;
};

// `Row` has a `type` (ListRowType), a `text` and `operator==`; it is copied into the list's
// QVariants.
template<class Row>
class KeyedRowSource : public TimelineSource {
public:
    // Fills in what is worked out from a row's description. It runs on the UI thread, when the
    // list first asks for the row's data; it may read the screen's state.
    using Complete = std::function<void(Row &)>;
    static constexpr int kStage = 48;
    static constexpr int kSlice = 2000;

    explicit KeyedRowSource(QObject *parent = nullptr, Complete complete = {})
        : TimelineSource(parent), m_complete(std::move(complete))
    {
    }

    int count() const override { return m_handed; }
    QString idAt(int row) const override { return row < m_handed ? m_ids.value(row) : QString(); }
    int rowOf(const QString &id) const override
    {
        const int row = m_index.value(id, -1);
        return row < m_handed ? row : -1;
    }

    QVariant rowData(int row) const override
    {
        if (row < 0 || row >= m_handed)
            return {};
        QVariant &data = m_data[size_t(row)];
        if (!data.isValid())
            data = QVariant::fromValue(completed(m_rows.at(row)));
        return data;
    }

    QVariant estimateData(int row) const override
    {
        if (row < 0 || row >= m_handed)
            return {};
        const QVariant &data = m_data[size_t(row)];
        return data.isValid() ? data : QVariant::fromValue(m_rows.at(row));
    }

    // Replaces the rows. The rows both orders share at the start keep their place, their height
    // and their completed data unless their description changed; a next page lands under what
    // the user reads.
    //
    // The list's handlers of the signals sent meanwhile may set rows again (a screen asks for its
    // next page as the list's end comes near, and shows the row that says so): those rows are
    // newer, and replace these as soon as these are in place, before this returns. Set in the
    // middle, they would leave the list holding more rows than the source has data for.
    void setRows(QStringList ids, QList<Row> rows)
    {
        Q_ASSERT(ids.size() == rows.size());
        if (m_setting) {
            m_next = {std::move(ids), std::move(rows)};
            m_hasNext = true;
            return;
        }
        m_setting = true;
        replaceRows(std::move(ids), std::move(rows));
        while (m_hasNext) {
            m_hasNext = false;
            KeyedRowsPair next = std::move(m_next);
            m_next = {};
            replaceRows(std::move(next.first), std::move(next.second));
        }
        m_setting = false;
        if (!isHanding())
            handedOver();
    }

    void setRows(KeyedRows<Row> rows) { setRows(std::move(rows.ids), std::move(rows.rows)); }

    // Whether rows wait to be handed to the list.
    bool isHanding() const { return m_handed < m_rows.size(); }

    // Called whenever the rows set last are all in the list: at the end of setRows when they
    // went in at once, else after their last slice.
    void onHandedOver(std::function<void()> handedOver) { m_handedOver = std::move(handedOver); }

private:
    using KeyedRowsPair = std::pair<QStringList, QList<Row>>;

    void replaceRows(QStringList ids, QList<Row> rows)
    {
        int shared = 0;
        const int common = int(std::min<qsizetype>(m_handed, ids.size()));
        while (shared < common && m_ids.at(shared) == ids.at(shared))
            ++shared;
        QList<int> changed;
        for (int row = 0; row < shared; ++row)
            if (!(m_rows.at(row) == rows.at(row)))
                changed << row;
        for (int row = shared; row < m_ids.size(); ++row)
            m_index.remove(m_ids.at(row));
        const int removed = m_handed - shared;
        m_ids.resize(shared);
        m_rows.resize(shared);
        m_data.resize(size_t(shared));
        m_handed = shared;
        if (removed > 0)
            emit rowsRemoved(shared, removed);
        m_ids = std::move(ids);
        m_rows = std::move(rows);
        for (int row : changed)
            m_data[size_t(row)] = QVariant();
        m_data.resize(size_t(m_rows.size()));
        m_index.reserve(m_ids.size());
        for (int row = shared; row < m_ids.size(); ++row)
            m_index.insert(m_ids.at(row), row);
        for (int row : changed)
            emit rowChanged(row);
        hand(kStage);
    }

public:
    // What completing reads has changed (names loaded, the viewer known). Rows completed so far
    // are completed again, and those whose data changed are measured again; the others wait
    // until they are asked for.
    void recomplete()
    {
        QList<int> changed;
        for (int row = 0; row < m_handed; ++row) {
            QVariant &data = m_data[size_t(row)];
            if (!data.isValid())
                continue;
            Row full = completed(m_rows.at(row));
            if (full == *static_cast<const Row *>(data.constData()))
                continue;
            data = QVariant::fromValue(std::move(full));
            changed << row;
        }
        for (int row : changed)
            emit rowChanged(row);
    }

    // The head's widgets changed its height.
    void headChanged()
    {
        for (int row = 0; row < m_handed; ++row)
            if (m_rows.at(row).type == ListRowType::Head)
                emit rowChanged(row);
    }

    // The rows as described, in order, and their keys (handed or waiting).
    const QList<Row> &rows() const { return m_rows; }
    const QStringList &ids() const { return m_ids; }

private:
    // Hands up to `count` waiting rows to the list, and the rest in slices on later turns.
    void hand(int count)
    {
        const int added = int(std::min<qsizetype>(count, m_rows.size() - m_handed));
        if (added <= 0)
            return;
        m_handed += added;
        emit newerInserted(added);
        if (isHanding() && !m_slicing) {
            m_slicing = true;
            afterPendingPaints(this, [this] {
                m_slicing = false;
                hand(kSlice);
                if (!isHanding() && !m_setting)
                    handedOver();
            });
        }
    }

    void handedOver()
    {
        if (m_handedOver)
            m_handedOver();
    }

    Row completed(Row row) const
    {
        if (m_complete && row.type == ListRowType::Card)
            m_complete(row);
        return row;
    }

    Complete m_complete;
    std::function<void()> m_handedOver;
    QStringList m_ids;
    QList<Row> m_rows;
    QHash<QString, int> m_index; // of every row, handed or waiting
    int m_handed = 0;            // the rows the list has
    bool m_slicing = false;
    bool m_setting = false;  // in setRows, which sends the list signals
    bool m_hasNext = false;  // rows set meanwhile, to replace those being set
    KeyedRowsPair m_next;
    mutable std::vector<QVariant> m_data; // completed, by row; invalid until asked for
};

// The items of a list screen in order, each under its "id", merged page by page in O(n) (the
// ids listed are kept in a hash, not collected again for every page). An item whose id is
// listed already is skipped, or replaces the listed one in its place. Every item's row key
// (`prefix` and the id) is made once, when it is merged.
class KeyedItems {
public:
    enum class Repeats { Skip, Replace };
    static constexpr qsizetype kFirst = 48;
    KeyedItems(QString prefix, Repeats repeats) : m_prefix(std::move(prefix)), m_repeats(repeats) {}

    // Also drops items still waiting to be merged.
    void clear()
    {
        m_items.clear();
        m_keys.clear();
        m_at.clear();
        ++m_stage;
        m_merging = false;
    }

    // Merges items[from] onward until `budget` items have been added or the items end; returns
    // the index to go on from (`items.size()` when all are merged).
    qsizetype merge(const QJsonArray &items, qsizetype from = 0, qsizetype budget = -1)
    {
        const qsizetype end = items.size();
        if (from == 0) {
            m_items.reserve(m_items.size() + end);
            m_keys.reserve(m_keys.size() + end);
            m_at.reserve(m_at.size() + end);
        }
        const QLatin1StringView idKey("id");
        qsizetype added = 0;
        qsizetype k = from;
        for (; k < end && (budget < 0 || added < budget); ++k) {
            QJsonObject item = items.at(k).toObject();
            QString id = item.value(idKey).toString();
            const auto found = m_at.constFind(id);
            if (found != m_at.cend()) {
                if (m_repeats == Repeats::Replace)
                    m_items[*found] = std::move(item);
                continue;
            }
            m_at.insert(id, m_items.size());
            m_items.append(std::move(item));
            m_keys.append(m_prefix + id);
            ++added;
        }
        return k;
    }

    // Merges the first kFirst new items now and the rest on the next turn of the event loop,
    // after the window has painted, then calls `done` there, unless `wanted` says by then that
    // the items are no longer wanted. While items wait, `isMerging` is true.
    void mergeInStages(const QJsonArray &items, QObject *context, std::function<bool()> wanted,
                       std::function<void()> done)
    {
        const qsizetype from = merge(items, 0, kFirst);
        if (from >= items.size())
            return;
        m_merging = true;
        const quint64 stage = ++m_stage;
        afterPendingPaints(context, [this, items, from, stage, wanted = std::move(wanted), done = std::move(done)] {
            if (stage != m_stage)
                return; // cleared, or other items merged in stages since
            m_merging = false;
            if (!wanted())
                return;
            merge(items, from);
            done();
        });
    }
    bool isMerging() const { return m_merging; }

    const QList<QJsonObject> &items() const { return m_items; }
    const QStringList &keys() const { return m_keys; }
    qsizetype size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }

private:
    QString m_prefix;
    Repeats m_repeats;
    QList<QJsonObject> m_items;
    QStringList m_keys;
    QHash<QString, qsizetype> m_at;
    bool m_merging = false;
    quint64 m_stage = 0;
};

} // namespace nestova

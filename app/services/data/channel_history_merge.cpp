#include <QDateTime>
#include <QThread>
#include <algorithm>

#include "app/services/data/cache_records.h"
#include "app/services/data/local_cache_service.h"
#include "app/utils/iso_time.h"
#include "app/utils/worker_task.h"

namespace nestova {

namespace {

struct Update {
    QJsonObject map;
    QString id;
    size_t idHash = 0; // taken where the id is read, on the reading thread
    qint64 time = 0;
    bool object = false;
};

Update updateOf(const QJsonValue &value)
{
    Update update;
    update.object = value.isObject();
    update.map = value.toObject();
    update.id = cache_records::idText(update.map.value(QStringLiteral("id")));
    update.idHash = qHash(update.id);
    const QString createdAt = update.map.value(QStringLiteral("createdAt")).toString();
    if (const std::optional<qint64> usual = readUtcTimeMs(createdAt)) {
        update.time = *usual;
    } else {
        const std::optional<QDateTime> created = readIsoTime(createdAt);
        update.time = created ? created->toMSecsSinceEpoch() : 0;
    }
    return update;
}

// The updates of a list, read in parts side by side when it is long (a first page of thousands).
QList<Update> updatesOf(const QJsonArray &values)
{
    QList<Update> updates(values.size());
    Update *out = updates.data();
    const auto read = [&values, out](qsizetype begin, qsizetype end) {
        for (qsizetype k = begin; k < end; ++k)
            out[k] = updateOf(values[k]);
    };
    constexpr qsizetype kPartedCount = 1000;
    if (values.size() >= kPartedCount)
        forEachPart(values.size(), std::clamp(QThread::idealThreadCount(), 1, 4), read);
    else
        read(0, values.size());
    return updates;
}

// Newest first; equal times by id, the greater first.
bool comesBefore(const Update &x, const Update &y)
{
    return x.time > y.time || (x.time == y.time && x.id > y.id);
}

// Whether two updates share an id. The ids' hashes were taken on the reading threads: sorting
// them finds equal ids without reading thousands of strings again on this one.
bool hasRepeatedId(const QList<Update> &updates)
{
    std::vector<std::pair<size_t, qsizetype>> hashes;
    hashes.reserve(size_t(updates.size()));
    for (qsizetype k = 0; k < updates.size(); ++k)
        hashes.emplace_back(updates[k].idHash, k);
    std::sort(hashes.begin(), hashes.end());
    for (size_t k = 1; k < hashes.size(); ++k) {
        if (hashes[k].first != hashes[k - 1].first)
            continue;
        // Equal hashes: the ids are compared against every earlier one with that hash.
        for (size_t j = k; j-- > 0 && hashes[j].first == hashes[k].first;)
            if (updates[hashes[j].second].id == updates[hashes[k].second].id)
                return true;
    }
    return false;
}

} // namespace

QJsonArray mergeChannelHistory(const QJsonArray &shown, const QJsonArray &page, const std::optional<QString> &before,
                               bool moreAvailable)
{
    const QList<Update> pageUpdates = updatesOf(page);
    if (shown.isEmpty()) {
        // Nothing shown yet (a first page on an empty cache): a page of updates already in order
        // without a repeated id is the result as it is.
        bool asItIs = true;
        for (qsizetype k = 0; asItIs && k < pageUpdates.size(); ++k)
            asItIs = pageUpdates[k].object && (k == 0 || comesBefore(pageUpdates[k - 1], pageUpdates[k]));
        if (asItIs && !hasRepeatedId(pageUpdates))
            return page;
    }
    QList<Update> sortedPage = pageUpdates;
    std::stable_sort(sortedPage.begin(), sortedPage.end(), comesBefore);
    const std::optional<Update> oldest =
        sortedPage.isEmpty() ? std::nullopt : std::optional<Update>(sortedPage.last());

    const QList<Update> shownUpdates = updatesOf(shown);
    std::optional<Update> anchor;
    if (before) {
        for (const auto &update : std::as_const(shownUpdates)) {
            if (update.id == *before) {
                anchor = update;
                break;
            }
        }
    }

    QStringList order;
    QHash<QString, Update> merged;
    auto put = [&](const Update &update) {
        if (!merged.contains(update.id))
            order << update.id;
        merged.insert(update.id, update);
    };
    for (const auto &x : std::as_const(shownUpdates)) {
        // Shown updates in the span the page covers are replaced by the page.
        const bool belowAnchor = !before || (anchor && comesBefore(*anchor, x));
        const bool coveredByPage = !moreAvailable || (oldest && !comesBefore(*oldest, x));
        if (belowAnchor && coveredByPage)
            continue;
        put(x);
    }
    for (const auto &x : std::as_const(pageUpdates))
        put(x);

    QList<Update> result;
    for (const auto &id : std::as_const(order))
        result << merged.value(id);
    std::stable_sort(result.begin(), result.end(), comesBefore);
    QJsonArray out;
    for (const auto &update : std::as_const(result))
        out.append(update.map);
    return out;
}

} // namespace nestova

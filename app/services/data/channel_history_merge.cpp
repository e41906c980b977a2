#include <QDateTime>
#include <algorithm>

#include "app/services/data/cache_records.h"
#include "app/services/data/local_cache_service.h"

namespace nestova {

namespace {

struct Update {
    QJsonObject map;
    QString id;
    qint64 time = 0;
};

Update updateOf(const QJsonValue &value)
{
    Update update;
    update.map = value.toObject();
    update.id = cache_records::idText(update.map.value(QStringLiteral("id")));
    const QDateTime created =
        QDateTime::fromString(update.map.value(QStringLiteral("createdAt")).toString(), Qt::ISODateWithMs);
    update.time = created.isValid() ? created.toMSecsSinceEpoch() : 0;
    return update;
}

// Newest first; equal times by id, the greater first.
bool comesBefore(const Update &x, const Update &y)
{
    return x.time > y.time || (x.time == y.time && x.id > y.id);
}

} // namespace

QJsonArray mergeChannelHistory(const QJsonArray &shown, const QJsonArray &page, const std::optional<QString> &before,
                               bool moreAvailable)
{
    QList<Update> pageUpdates;
    for (const auto &value : page)
        pageUpdates << updateOf(value);
    QList<Update> sortedPage = pageUpdates;
    std::stable_sort(sortedPage.begin(), sortedPage.end(), comesBefore);
    const std::optional<Update> oldest =
        sortedPage.isEmpty() ? std::nullopt : std::optional<Update>(sortedPage.last());

    QList<Update> shownUpdates;
    for (const auto &value : shown)
        shownUpdates << updateOf(value);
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

/*
 * Turns the server's post maps into shared records and pages of them. PostPage::fromJson passes
 * each map to PostRecord::make, which goes through the store, so a post already held is updated in
 * place and not duplicated. Both write methods change the map first and signal after, so a
 * listener that reads the record sees the new values.
 */
#include "app/utils/post_record.h"

#include <QJsonArray>

#include "app/utils/post_store.h"

namespace nestova {

std::shared_ptr<PostRecord> PostRecord::make(QJsonObject map)
{
    if (const std::shared_ptr<PostStore> store = PostStore::shared())
        return store->record(std::move(map));
    return std::make_shared<PostRecord>(std::move(map));
}

void PostRecord::set(const QString &key, const QJsonValue &value)
{
    if (m_map.contains(key) && m_map.value(key) == value)
        return;
    m_map.insert(key, value);
    Q_EMIT changed();
}

void PostRecord::merge(const QJsonObject &changes)
{
    bool differs = false;
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        // Keys that `changes` lacks keep their old values: a partial map never removes anything.
        if (m_map.contains(it.key()) && m_map.value(it.key()) == it.value())
            continue;
        m_map.insert(it.key(), it.value());
        differs = true;
    }
    if (differs)
        Q_EMIT changed();
}

PostPage PostPage::fromJson(const QJsonObject &page, const std::optional<QString> &sentCursor)
{
    PostPage result;
    const QJsonArray posts = page.value(QStringLiteral("posts")).toArray();
    result.posts.reserve(posts.size());
    for (const QJsonValue &entry : posts) {
        if (entry.isObject())
            result.posts.append(PostRecord::make(entry.toObject()));
    }
    const QJsonValue cursor = page.value(QStringLiteral("nextCursor"));
    // A repeated cursor would fetch the same page forever: "c2" sent and "c2" received ends the
    // paging.
    if (cursor.isString() && (!sentCursor || cursor.toString() != *sentCursor))
        result.nextCursor = cursor.toString();
    return result;
}

} // namespace nestova

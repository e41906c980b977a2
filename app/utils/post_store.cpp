/*
 * Indexes live post records by id through weak pointers, so the views own the records and the
 * index never prolongs their lives. record() either merges the new map into a live record or makes
 * and indexes another one. Entries of dead records stay behind until sweep() drops them.
 */
#include "app/utils/post_store.h"

#include "app/utils/post_record.h"
#include "engine/app_instances.h"

namespace nestova {

std::shared_ptr<PostStore> PostStore::shared()
{
    if (!AppInstances::exists())
        return {};
    return AppInstances::current().shared<PostStore>();
}

std::shared_ptr<PostRecord> PostStore::record(QJsonObject map)
{
    const QString id = map.value(QStringLiteral("id")).toString();
    if (id.isEmpty())
        return std::make_shared<PostRecord>(std::move(map));
    // Null both for an unknown id and for a dead record, whose entry the insert below then
    // replaces.
    if (std::shared_ptr<PostRecord> held = m_records.value(id).lock()) {
        held->merge(map); // the server's newer values, heard by every view of the post
        return held;
    }
    auto made = std::make_shared<PostRecord>(std::move(map));
    m_records.insert(id, made);
    if (m_records.size() >= m_sweepAt)
        sweep();
    return made;
}

std::shared_ptr<PostRecord> PostStore::find(const QString &id) const
{
    return m_records.value(id).lock();
}

void PostStore::sweep()
{
    for (auto it = m_records.begin(); it != m_records.end();)
        it = it->expired() ? m_records.erase(it) : std::next(it);
    // Doubling keeps sweeps rare as the index grows: 100 survivors put the next at 200 entries, 10
    // leave it at 64.
    m_sweepAt = std::max<qsizetype>(64, m_records.size() * 2);
}

} // namespace nestova

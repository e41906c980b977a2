#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <memory>

namespace nestova {

class PostRecord;

// The one record of each post the app holds. Every list that reads a post from the server gets
// the record already shown elsewhere, brought up to the server's newer map, so a like or a
// comment made in one view is what the feed, the profile, the search grid and the reels viewer
// all show. Records live as long as some view holds them; the store keeps none alive.
class PostStore {
public:
    // The app's store; none when no root of shared instances is in force.
    static std::shared_ptr<PostStore> shared();

    // The record of `map`'s post, `map` written into it; a fresh record for a post without an id.
    std::shared_ptr<PostRecord> record(QJsonObject map);
    // The held record of post `id`, or none.
    std::shared_ptr<PostRecord> find(const QString &id) const;

private:
    void sweep();

    QHash<QString, std::weak_ptr<PostRecord>> m_records;
    qsizetype m_sweepAt = 64;
};

} // namespace nestova

#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace nestova {

// One post as the server sent it, shared by every view that shows it. Lists hand the same
// record to the feed card, the reels viewer and its pages; a view writes a confirmed change
// (a like, a reshare, a comment count, sharing permissions) into the record, and every other
// view holding it hears `changed` and shows it. Lists copy lists of records, never records.
class PostRecord : public QObject {
    Q_OBJECT
public:
    explicit PostRecord(QJsonObject map, QObject *parent = nullptr) : QObject(parent), m_map(std::move(map)) {}

    // The app's one record of the post (PostStore), brought up to `map`; a record of its own when
    // no root of shared instances is in force.
    static std::shared_ptr<PostRecord> make(QJsonObject map);

    const QJsonObject &map() const { return m_map; }
    QJsonValue value(const QString &key) const { return m_map.value(key); }
    QString id() const { return m_map.value(QStringLiteral("id")).toString(); }

    // Writes one key; tells listeners only when the value differs.
    void set(const QString &key, const QJsonValue &value);
    // Writes every key of `changes` at once, with one notification when anything differs.
    void merge(const QJsonObject &changes);

Q_SIGNALS:
    void changed();

private:
    QJsonObject m_map;
};

using PostRef = std::shared_ptr<PostRecord>;

// One page of posts and the cursor of the next. `nextCursor` is none when paging has ended:
// the reply carried no cursor (or not a text), or the same cursor that was sent.
struct PostPage {
    QList<PostRef> posts;
    std::optional<QString> nextCursor;

    // Entries of `posts` that are not maps are skipped.
    static PostPage fromJson(const QJsonObject &page, const std::optional<QString> &sentCursor);
};

} // namespace nestova

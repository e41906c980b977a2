/*
 * Maps task types and statuses to the names kept in stored records, and reads and changes the JSON
 * map behind a task. The map and its encoded text sit in one record: merge changes the map and
 * drops the text, and jsonText encodes it again when next asked. Code that changes the map in
 * another way must clear the text too, or the old text is saved.
 */
#include "app/services/data/queued_task.h"

#include <QJsonDocument>
#include <array>

#include "app/utils/failures.h"

namespace nestova {

namespace {

// Indexed by the enum's value, so the order must match TaskType. Stored tasks carry these names; a
// renamed one would no longer parse.
const std::array<QString, 6> kTypeNames{
    QStringLiteral("dmTextMessage"), QStringLiteral("dmFileUpload"), QStringLiteral("dmMessageEdit"),
    QStringLiteral("dmReaction"),    QStringLiteral("forumMoment"),  QStringLiteral("channelPin")};
const std::array<QString, 4> kStatusNames{QStringLiteral("pending"), QStringLiteral("inProgress"),
                                          QStringLiteral("completed"), QStringLiteral("failed")};

} // namespace

QString taskTypeName(TaskType type)
{
    return kTypeNames.at(size_t(type));
}

QString taskStatusName(TaskStatus status)
{
    return kStatusNames.at(size_t(status));
}

TaskType parseTaskType(const QString &name)
{
    for (size_t i = 0; i < kTypeNames.size(); ++i)
        if (kTypeNames[i] == name)
            return TaskType(i);
    throw FormatException(QStringLiteral("Unknown outbox task type"));
}

TaskStatus parseTaskStatus(const QString &name)
{
    for (size_t i = 0; i < kStatusNames.size(); ++i)
        if (kStatusNames[i] == name)
            return TaskStatus(i);
    throw FormatException(QStringLiteral("Unknown outbox task status"));
}

void QueuedTask::merge(const QJsonObject &changes)
{
    // Keys not named in `changes` stay. A nested object is replaced whole, not merged, and a null
    // is stored as a value.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        m_record->map.insert(it.key(), it.value());
    m_record->text.clear();
}

const QString &QueuedTask::jsonText() const
{
    // A map's JSON is never empty ("{}" at least), so empty means not encoded yet.
    if (m_record->text.isEmpty())
        m_record->text = QString::fromUtf8(QJsonDocument(m_record->map).toJson(QJsonDocument::Compact));
    return m_record->text;
}

QString QueuedTask::id() const
{
    return m_record->map.value(QStringLiteral("id")).toString();
}

QString QueuedTask::userId() const
{
    return m_record->map.value(QStringLiteral("userId")).toString();
}

QString QueuedTask::conversationId() const
{
    return m_record->map.value(QStringLiteral("conversationId")).toString();
}

TaskType QueuedTask::type() const
{
    // A missing type reads as empty text, matches no name and throws FormatException, as an
    // unknown one does.
    return parseTaskType(m_record->map.value(QStringLiteral("type")).toString());
}

TaskStatus QueuedTask::status() const
{
    return parseTaskStatus(m_record->map.value(QStringLiteral("status")).toString());
}

bool QueuedTask::isDeleted() const
{
    // A missing or non-boolean mark means not deleted.
    return m_record->map.value(QStringLiteral("deleted")).toBool(false);
}

QString QueuedTask::blobKey() const
{
    return blobKey(userId(), id());
}

QString QueuedTask::blobKey(const QString &userId, const QString &taskId)
{
    // User "u1" and task "t1" give "outbox/u1/t1".
    return QStringLiteral("outbox/") + userId + QLatin1Char('/') + taskId;
}

} // namespace nestova

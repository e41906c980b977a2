#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <memory>

namespace nestova {

// What an outbox task does; stored by name.
enum class TaskType { dmTextMessage, dmFileUpload, dmMessageEdit, dmReaction, forumMoment, channelPin };
// Where a task stands; stored by name.
enum class TaskStatus { pending, inProgress, completed, failed };

// The field of a task's map that holds its status name.
inline const QString kTaskStatusField = QStringLiteral("status");

QString taskTypeName(TaskType type);
QString taskStatusName(TaskStatus status);
// FormatException for a name outside the lists.
TaskType parseTaskType(const QString &name);
TaskStatus parseTaskStatus(const QString &name);

// One task of the outbox: a handle on one string-keyed JSON map, which is at once the record in
// memory, the stored form and the place where changes are merged. Copies share the map, so the
// replay, the screens and the background sender all see a change (and the "deleted" mark) at
// once. Getters read the map on each access.
//
// The map's compact JSON text is kept beside it until the next merge, so that saving an outbox
// of many tasks encodes only the tasks that changed since the last save.
class QueuedTask {
public:
    QueuedTask() = default;
    explicit QueuedTask(QJsonObject map) : m_record(std::make_shared<Record>(Record{std::move(map), {}})) {}

    bool isNull() const { return !m_record; }
    // The same task (the same shared map), not merely equal contents.
    bool sameAs(const QueuedTask &other) const { return m_record == other.m_record; }

    const QJsonObject &map() const { return m_record->map; }
    QJsonValue value(const QString &key) const { return m_record->map.value(key); }
    // Keys present in `changes` replace the old values; a null value stores null.
    void merge(const QJsonObject &changes);
    // The map as compact JSON; encoded again only after a merge.
    const QString &jsonText() const;

    QString id() const;
    QString userId() const;
    QString conversationId() const;
    TaskType type() const;
    TaskStatus status() const;
    bool isDeleted() const;
    // "outbox/" + user id + "/" + task id: where the task's private bytes live.
    QString blobKey() const;
    static QString blobKey(const QString &userId, const QString &taskId);

private:
    struct Record {
        QJsonObject map;
        // The map's JSON; empty until asked for, and again after every merge.
        QString text;
    };
    std::shared_ptr<Record> m_record;
};

} // namespace nestova

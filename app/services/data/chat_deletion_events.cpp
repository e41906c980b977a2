/*
 * Publishes erasures and requests for a sync pass through two notifiers kept in one shared struct,
 * so that callers under the same current AppInstances meet at the same pair.
 */
#include "app/services/data/chat_deletion_events.h"

#include "app/utils/app_instances.h"

namespace nestova {

namespace {

struct DeletionNotifiers {
    IntValueNotifier requests;
    DeletionRecordNotifier changes;
};

} // namespace

IntValueNotifier &ChatDeletionEvents::requests()
{
    return AppInstances::current().shared<DeletionNotifiers>()->requests;
}

DeletionRecordNotifier &ChatDeletionEvents::changes()
{
    return AppInstances::current().shared<DeletionNotifiers>()->changes;
}

qint64 ChatDeletionEvents::requestSync()
{
    const qint64 before = requests().value();
    requests().setValue(before + 1);
    return before;
}

QJsonObject ChatDeletionEvents::applied(const QString &userId, const QJsonObject &record)
{
    const auto &previous = changes().value();
    // With no previous record the count starts from 0, so the first publication carries revision 1
    // and the next 2; publishing one record twice still gives two different values.
    const qint64 previousRevision = previous ? previous->value(QStringLiteral("revision")).toInteger(0) : 0;
    QJsonObject published = record;
    published.insert(QStringLiteral("userId"), userId);
    published.insert(QStringLiteral("revision"), previousRevision + 1);
    changes().setValue(published);
    return published;
}

void ChatDeletionEvents::resetForTesting()
{
    // Both notifiers stay silent until the function returns, so connected listeners do not take
    // the reset for a request or an erasure.
    const QSignalBlocker requestsQuiet(&requests());
    const QSignalBlocker changesQuiet(&changes());
    requests().setValue(0);
    changes().setValue(std::nullopt);
}

} // namespace nestova

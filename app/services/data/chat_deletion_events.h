#pragma once

#include <QJsonObject>
#include <QString>

#include "app/services/data/deletion_record_notifier.h"
#include "engine/value_notifier.h"

namespace nestova {

// The app-wide meeting point of erasures. `requests` counts the requests for a pass of the
// server's deletion feed; `changes` holds the last deletion applied on this device, which
// caches, open screens, the live connection and the background sender follow.
//
// Order of work around an erasure: remove the target from the outbox and the local cache
// first, then call `applied`, so that listeners reloading on the notification see the erased
// state. When the local removal fails, call `requestSync` instead.
class ChatDeletionEvents {
public:
    static IntValueNotifier &requests();
    static DeletionRecordNotifier &changes();

    // Raises `requests` by 1; returns the value before the raise.
    static qint64 requestSync();
    // Publishes `record` as applied for `userId`: a copy with "userId" set and "revision" one
    // past the previous record's. The caller's map is not changed.
    static QJsonObject applied(const QString &userId, const QJsonObject &record);

    // Back to the initial state (tests); listeners stay connected.
    static void resetForTesting();
};

} // namespace nestova

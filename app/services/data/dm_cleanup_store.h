#pragma once

#include <QStringList>

#include "app/services/data/dm_store.h"

namespace nestova {

// A DmStore that can also erase many keys at once and list its keys.
class DmCleanupStore : public DmStore {
public:
    // Deletes every value and row whose key equals one of `exactKeys` or begins with one of
    // `prefixes` (compared literally).
    virtual QCoro::Task<> purgeKeys(QStringList exactKeys, QStringList prefixes) = 0;
    virtual QCoro::Task<QStringList> cachedKeys() = 0;
};

} // namespace nestova

#pragma once

#include <memory>

#include "app/services/data/dm_cleanup_store.h"
#include "engine/async/shared_task.h"

namespace nestova {

class SqliteDatabase;

// The device-wide plain store: "nestova_dm.db" with a `cache` table of text values and a
// `media` table of byte rows. Byte rows are evicted by class, told apart by their key:
// "outbox/" rows are kept, the newest 200 "profile/" rows and the newest 100 others.
class SqliteDmStore final : public DmCleanupStore {
public:
    static constexpr int kGeneralRowBudget = 100;
    static constexpr int kProfileRowBudget = 200;

    explicit SqliteDmStore(QString folder);
    ~SqliteDmStore() override;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<std::optional<QByteArray>> readBytes(QString key) override;
    QCoro::Task<> writeBytes(QString key, QByteArray bytes) override;
    QCoro::Task<> removeBytes(QString key) override;
    QCoro::Task<> purgeKeys(QStringList exactKeys, QStringList prefixes) override;
    QCoro::Task<QStringList> cachedKeys() override;

    // The open database; the first call opens it, and a failed open fails every later call.
    QCoro::Task<std::shared_ptr<SqliteDatabase>> database();

private:
    static QCoro::Task<bool> open(std::shared_ptr<SqliteDatabase> db, QString folder);

    QString m_folder;
    std::shared_ptr<SqliteDatabase> m_db;
    SharedTask<bool> m_opening;
};

} // namespace nestova

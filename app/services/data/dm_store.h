#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace nestova {

// A key-value and blob store: text values keyed by text, and byte rows keyed by text.
class DmStore {
public:
    virtual ~DmStore() = default;

    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<std::optional<QByteArray>> readBytes(QString key) = 0;
    virtual QCoro::Task<> writeBytes(QString key, QByteArray bytes) = 0;
    // Removing an absent row is not a failure.
    virtual QCoro::Task<> removeBytes(QString key) = 0;

    // The one plain store of the app (made by createDmStore on first use, in AppInstances).
    static std::shared_ptr<DmStore> shared();
    // Forgets the shared store, so that the next use opens the folder in force (tests).
    static void resetShared();
};

// The plain store in the application-support folder.
std::shared_ptr<DmStore> createDmStore();

} // namespace nestova

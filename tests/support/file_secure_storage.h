#pragma once

#include <QString>
#include <functional>

#include "engine/secure_storage.h"

namespace nestova::test {

// A secure store kept as one file per entry in a folder: each write goes to a temporary file
// that is synced and renamed over the entry, so an entry is always either its old or its new
// value, also when the process dies mid-write. It stands for a platform secret store whose
// writes are atomic, in tests that kill the process (the in-memory fake dies with it).
class FileSecureStorage final : public SecureStorage {
public:
    explicit FileSecureStorage(QString folder);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    // Called with the entry's key after each write or remove has reached the disk, so that a
    // test can stop the process at an exact point of a commit.
    std::function<void(const QString &key)> afterChange;

private:
    QString pathOf(const QString &key) const;
    void syncFolder() const;

    QString m_folder;
};

} // namespace nestova::test

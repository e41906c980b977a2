#pragma once

#include <QHash>
#include <QMap>
#include <QStringList>
#include <chrono>

#include "engine/platform_exception.h"
#include "engine/preferences.h"
#include "engine/secure_storage.h"

namespace nestova::test {

// In-memory secure storage; can be told to fail, and logs every call.
class FakeSecureStorage final : public SecureStorage {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    QMap<QString, QString> values;
    QStringList log;            // "read key", "write key", "remove key", in call order
    QString failWith;           // when set, every call fails with this platform code
    std::chrono::milliseconds answerAfter{0}; // every call answers after this long on the Clock
};

// In-memory preferences.
class FakePreferences final : public Preferences {
public:
    QVariant value(const QString &key) const override { return values.value(key); }
    bool contains(const QString &key) const override { return values.contains(key); }
    bool setValue(const QString &key, const QVariant &value) override
    {
        values.insert(key, value);
        return true;
    }
    bool remove(const QString &key) override
    {
        values.remove(key);
        return true;
    }
    QStringList keys() const override { return values.keys(); }

    QMap<QString, QVariant> values;
};

// Preferences whose writes fail, as a full or read-only settings file would.
class FailingPreferences final : public Preferences {
public:
    QVariant value(const QString &key) const override { return values.value(key); }
    bool contains(const QString &key) const override { return values.contains(key); }
    bool setValue(const QString &, const QVariant &) override { return false; }
    bool remove(const QString &) override { return false; }
    QStringList keys() const override { return values.keys(); }

    QMap<QString, QVariant> values;
};

} // namespace nestova::test

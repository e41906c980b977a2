#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

#include "engine/engine_export.h"

namespace nestova {

// The key-value preference store (settings that are not secret). Reads and writes are
// immediate; values are booleans, integers, doubles, texts or lists of texts. A write answers
// whether it reached storage (a full disk or an unwritable file keeps it for this run only).
class NESTOVA_ENGINE_EXPORT Preferences {
public:
    static constexpr const char *kInterfaceName = "Preferences";
    virtual ~Preferences() = default;

    virtual QVariant value(const QString &key) const = 0;
    virtual bool contains(const QString &key) const = 0;
    virtual bool setValue(const QString &key, const QVariant &value) = 0;
    virtual bool remove(const QString &key) = 0;
    virtual QStringList keys() const = 0;

    // Typed reads: nothing when the key is absent or holds another type.
    std::optional<QString> text(const QString &key) const;
    std::optional<bool> boolean(const QString &key) const;
    std::optional<qint64> integer(const QString &key) const;
};

} // namespace nestova

#pragma once

#include <QString>
#include <stdexcept>

#include "engine/engine_export.h"

namespace nestova {

// A call into a platform plugin found no implementation registered for it.
class NESTOVA_ENGINE_EXPORT MissingPluginException : public std::runtime_error {
public:
    explicit MissingPluginException(const QString &interfaceName);
    const QString &interfaceName() const { return m_interfaceName; }

private:
    QString m_interfaceName;
};

// A platform call failed; carries the platform's code and, when it gave one, its message.
class NESTOVA_ENGINE_EXPORT PlatformException : public std::runtime_error {
public:
    PlatformException(QString code, QString message = {});
    const QString &code() const { return m_code; }
    const QString &message() const { return m_message; }

private:
    QString m_code;
    QString m_message;
};

} // namespace nestova

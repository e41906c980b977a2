/*
 * Composes the what() text of both platform errors and keeps its parts as fields.
 */
#include "engine/platform_exception.h"

namespace nestova {

MissingPluginException::MissingPluginException(const QString &interfaceName)
    : std::runtime_error(("No implementation registered for " + interfaceName).toStdString()),
      m_interfaceName(interfaceName)
{
}

// The base is initialised first, so it reads both strings before they are moved; "io" with "full"
// gives "io: full".
PlatformException::PlatformException(QString code, QString message)
    : std::runtime_error((code + (message.isEmpty() ? QString() : ": " + message)).toStdString()),
      m_code(std::move(code)), m_message(std::move(message))
{
}

} // namespace nestova

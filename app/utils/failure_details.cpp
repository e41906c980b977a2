#include "app/utils/failure_details.h"

#include <QException>
#include <QStringList>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

#include "app/services/business/accommodation_exception.h"
#include "app/services/data/chat_online_send_exception.h"
#include "app/services/data/chat_storage_exception.h"
#include "app/utils/failures.h"
#include "engine/platform_exception.h"

namespace nestova {

namespace {

QString firstLine(const QString &text)
{
    return text.section(QLatin1Char('\n'), 0, 0);
}

// The short type name of a foreign failure: "runtime_error" for std::runtime_error.
QString kindNameOf(const std::exception &failure)
{
    const char *mangled = typeid(failure).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
    return name.section(QStringLiteral("::"), -1);
}

QString databaseDescription(DatabaseException::Reason reason)
{
    switch (reason) {
    case DatabaseException::Reason::OpenFailed:
        return QStringLiteral("could not open the local chat database");
    case DatabaseException::Reason::Closed:
        return QStringLiteral("the local chat database is closed");
    case DatabaseException::Reason::ReadOnly:
        return QStringLiteral("the local chat database is read-only");
    case DatabaseException::Reason::MissingTable:
        return QStringLiteral("a local chat database table is missing");
    case DatabaseException::Reason::Other:
        break;
    }
    return QStringLiteral("the local chat database operation failed");
}

} // namespace

QString chatFailureDetails(const std::exception &failure)
{
    if (auto *missing = dynamic_cast<const MissingPluginException *>(&failure)) {
        Q_UNUSED(missing);
        return QStringLiteral("MissingPluginException: a native storage plugin is unavailable. Fully close and install "
                              "the updated app build");
    }
    if (auto *platform = dynamic_cast<const PlatformException *>(&failure)) {
        QString text = QStringLiteral("PlatformException (") + platform->code() + QLatin1Char(')');
        if (!platform->message().isEmpty())
            text += QStringLiteral(": ") + firstLine(platform->message());
        return text;
    }
    if (auto *online = dynamic_cast<const ChatOnlineSendException *>(&failure))
        return online->text();
    if (auto *storage = dynamic_cast<const ChatStorageException *>(&failure))
        return storage->text();
    if (auto *api = dynamic_cast<const AccommodationException *>(&failure)) {
        QStringList parts;
        if (api->code())
            parts << *api->code();
        if (api->statusCode())
            parts << QStringLiteral("HTTP ") + QString::number(*api->statusCode());
        if (parts.isEmpty())
            return api->message();
        return api->message() + QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    if (auto *state = dynamic_cast<const StateException *>(&failure))
        return state->kindName() + QStringLiteral(": ") + state->message();
    if (auto *format = dynamic_cast<const FormatException *>(&failure))
        return format->kindName() + QStringLiteral(": invalid locally stored data");
    if (auto *database = dynamic_cast<const DatabaseException *>(&failure)) {
        QString text = database->kindName();
        if (database->resultCode())
            text += QStringLiteral(" (SQLite ") + QString::number(*database->resultCode()) + QLatin1Char(')');
        return text + QStringLiteral(": ") + databaseDescription(database->reason());
    }
    if (auto *own = dynamic_cast<const NestovaException *>(&failure))
        return own->kindName() + QStringLiteral(": ") + firstLine(own->message());
    return kindNameOf(failure) + QStringLiteral(": ") + firstLine(QString::fromUtf8(failure.what()));
}

QString chatFailureDetails(std::exception_ptr failure)
{
    if (!failure)
        return QStringLiteral("Exception: unknown failure");
    try {
        std::rethrow_exception(failure);
    } catch (const QUnhandledException &wrapped) {
        // Failures of worker threads arrive wrapped; describe what was thrown there.
        if (wrapped.exception())
            return chatFailureDetails(wrapped.exception());
        return QStringLiteral("QUnhandledException: ") + firstLine(QString::fromUtf8(wrapped.what()));
    } catch (const std::exception &e) {
        return chatFailureDetails(e);
    } catch (...) {
        return QStringLiteral("Exception: unknown failure");
    }
}

} // namespace nestova

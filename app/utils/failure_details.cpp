#include "app/utils/failure_details.h"

#include <QException>
#include <QStringList>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

#include "app/utils/failures.h"
#include "app/utils/log_redaction.h"
#include "engine/platform_exception.h"

namespace nestova {

namespace {

// The short type name of a foreign failure: "runtime_error" for std::runtime_error.
QString kindNameOf(const std::exception &failure)
{
    const char *mangled = typeid(failure).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
    return name.section(QStringLiteral("::"), -1);
}

} // namespace

namespace {

QString detailsOf(const std::exception &failure)
{
    if (auto *missing = dynamic_cast<const MissingPluginException *>(&failure)) {
        Q_UNUSED(missing);
        return QStringLiteral("MissingPluginException: a native storage plugin is unavailable. Fully close and install "
                              "the updated app build");
    }
    if (auto *platform = dynamic_cast<const PlatformException *>(&failure)) {
        QString text = QStringLiteral("PlatformException (") + platform->code() + QLatin1Char(')');
        if (!platform->message().isEmpty())
            text += QStringLiteral(": ") + firstLineOf(platform->message());
        return text;
    }
    if (auto *own = dynamic_cast<const NestovaException *>(&failure))
        return own->details();
    return kindNameOf(failure) + QStringLiteral(": ") + firstLineOf(QString::fromUtf8(failure.what()));
}

} // namespace

// The detail goes into logs as well as beside a sentence: an address a failure quotes (a
// transfer error names its whole URL) loses its query and capabilities.
QString chatFailureDetails(const std::exception &failure)
{
    return redactedForLog(detailsOf(failure));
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
        return redactedForLog(QStringLiteral("QUnhandledException: ") + firstLineOf(QString::fromUtf8(wrapped.what())));
    } catch (const std::exception &e) {
        return chatFailureDetails(e);
    } catch (...) {
        return QStringLiteral("Exception: unknown failure");
    }
}

QString failureOwnText(std::exception_ptr failure)
{
    if (!failure)
        return QStringLiteral("unknown failure");
    try {
        std::rethrow_exception(failure);
    } catch (const QUnhandledException &wrapped) {
        if (wrapped.exception())
            return failureOwnText(wrapped.exception());
        return QString::fromUtf8(wrapped.what());
    } catch (const NestovaException &own) {
        return own.message();
    } catch (const PlatformException &platform) {
        return platform.message().isEmpty() ? platform.code() : platform.message();
    } catch (const std::exception &other) {
        QString text = QString::fromUtf8(other.what());
        // Failures raised with a generic kind name carry it in front of their sentence.
        if (text.startsWith(QLatin1String("Exception: ")))
            text.remove(0, 11);
        return text;
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

} // namespace nestova

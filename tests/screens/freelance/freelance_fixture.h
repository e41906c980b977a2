#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <ctime>

#include "tests/support/app_test.h"

namespace nestova::test {

// Runs a test in a fixed zone (POSIX form, "EET-2" is two hours east of UTC without summer time),
// so that local times are the same on every machine.
class FixedZone {
public:
    explicit FixedZone(const char *zone) : m_saved(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~FixedZone()
    {
        if (m_had)
            qputenv("TZ", m_saved);
        else
            qunsetenv("TZ");
        tzset();
    }
    FixedZone(const FixedZone &) = delete;
    FixedZone &operator=(const FixedZone &) = delete;

private:
    QByteArray m_saved;
    bool m_had;
};

inline qint64 utcMs(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

// A task record as the freelance endpoints send it.
inline QJsonObject freelanceTask(const QString &id, const QString &status = QStringLiteral("open"),
                                 const QString &dueAt = QStringLiteral("2030-01-01T00:00:00.000Z"))
{
    return QJsonObject{{"id", id},
                       {"title", "Task " + id},
                       {"description", "What task " + id + " needs"},
                       {"location", "Campus"},
                       {"category", "errand"},
                       {"budgetCents", 1500},
                       {"dueAt", dueAt},
                       {"status", status},
                       {"ownerId", "owner"},
                       {"ownerName", "Olga Owner"},
                       {"workerId", QJsonValue::Null}};
}

} // namespace nestova::test

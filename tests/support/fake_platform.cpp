/*
 * In-memory secure storage for tests: each call logs first, waits on the Clock if a delay is set,
 * then checks failWith, and only then touches values, so a failing write or remove changes
 * nothing.
 */
#include "tests/support/fake_platform.h"

#include "engine/clock.h"
#include "engine/platform_exception.h"

namespace nestova::test {

QCoro::Task<std::optional<QString>> FakeSecureStorage::read(QString key)
{
    log << QStringLiteral("read ") + key;
    if (answerAfter.count() > 0)
        co_await Clock::current().sleepFor(answerAfter);
    // Checked after the wait, so a test can set or clear failWith while a call is pending.
    if (!failWith.isEmpty())
        throw PlatformException(failWith, QStringLiteral("secure storage failed"));
    // A key stored with an empty string still yields a value.
    if (!values.contains(key))
        co_return std::nullopt;
    co_return values.value(key);
}

QCoro::Task<> FakeSecureStorage::write(QString key, QString value)
{
    log << QStringLiteral("write ") + key;
    if (answerAfter.count() > 0)
        co_await Clock::current().sleepFor(answerAfter);
    if (!failWith.isEmpty())
        throw PlatformException(failWith, QStringLiteral("secure storage failed"));
    values.insert(key, value);
    co_return;
}

QCoro::Task<> FakeSecureStorage::remove(QString key)
{
    log << QStringLiteral("remove ") + key;
    if (answerAfter.count() > 0)
        co_await Clock::current().sleepFor(answerAfter);
    if (!failWith.isEmpty())
        throw PlatformException(failWith, QStringLiteral("secure storage failed"));
    values.remove(key);
    co_return;
}

} // namespace nestova::test

/*
 * Answers location calls from public fields that a test sets, logging each call first. A held
 * position request waits on a latch, and releasePosition() opens the latches in arrival order.
 */
#include "tests/support/fake_geolocation.h"

#include "engine/platform_exception.h"

namespace nestova::test {

QCoro::Task<bool> FakeGeolocation::isLocationServiceEnabled()
{
    log.append(QStringLiteral("enabled"));
    co_return serviceEnabled;
}

QCoro::Task<LocationPermission> FakeGeolocation::checkPermission()
{
    log.append(QStringLiteral("check"));
    co_return permission;
}

QCoro::Task<LocationPermission> FakeGeolocation::requestPermission()
{
    log.append(QStringLiteral("request"));
    // Stored so that a later checkPermission() reports the same answer.
    permission = answerToRequest;
    co_return answerToRequest;
}

QCoro::Task<PlatformPosition> FakeGeolocation::currentPosition()
{
    log.append(QStringLiteral("position"));
    if (holdPositions) {
        // The list and the waiting coroutine share the latch and the answer slot through pointers,
        // so both outlive the list entry. A slot left empty falls through to the fields below,
        // read at release time; a filled one bypasses positionFailsWith.
        Held held{std::make_shared<Latch>(), std::make_shared<std::optional<PlatformPosition>>()};
        m_held.append(held);
        co_await waitFor(*held.latch);
        if (*held.answer)
            co_return **held.answer;
    }
    if (!positionFailsWith.isEmpty())
        throw PlatformException(positionFailsWith, QStringLiteral("The position could not be read."));
    co_return position;
}

void FakeGeolocation::releasePosition()
{
    if (m_held.isEmpty())
        return;
    Held held = m_held.takeFirst();
    held.latch->set();
}

void FakeGeolocation::releasePosition(PlatformPosition answer)
{
    if (m_held.isEmpty())
        return;
    Held held = m_held.takeFirst();
    *held.answer = answer;
    // Opened last, since the waiter reads the answer slot once the latch is set.
    held.latch->set();
}

QCoro::Task<> FakeGeolocation::openAppSettings()
{
    log.append(QStringLiteral("app settings"));
    if (!settingsFailWith.isEmpty())
        throw PlatformException(settingsFailWith);
    co_return;
}

QCoro::Task<> FakeGeolocation::openLocationSettings()
{
    log.append(QStringLiteral("location settings"));
    if (!settingsFailWith.isEmpty())
        throw PlatformException(settingsFailWith);
    co_return;
}

} // namespace nestova::test

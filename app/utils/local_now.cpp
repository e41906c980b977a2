#include "app/utils/local_now.h"

#include "engine/clock.h"

namespace nestova {

QDateTime localNow()
{
    return QDateTime::fromMSecsSinceEpoch(Clock::current().nowMs()).toLocalTime();
}

} // namespace nestova

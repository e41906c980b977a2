/*
 * Keeps one process-wide flag, filled from the environment by the first reduced() unless
 * setReduced() came before; setReduced() can replace it later.
 */
#include "engine/motion.h"

#include <QString>
#include <optional>

namespace nestova {

namespace {
std::optional<bool> &slot()
{
    static std::optional<bool> reduced;
    return reduced;
}
} // namespace

bool Motion::reduced()
{
    if (!slot())
        slot() = qEnvironmentVariable("NESTOVA_REDUCED_MOTION") == QLatin1String("1");
    return *slot();
}

void Motion::setReduced(bool reduced) { slot() = reduced; }

} // namespace nestova

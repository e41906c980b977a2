/*
 * Maps a raw status to display text by exact, case-sensitive comparison; "Rented" with a capital
 * falls through.
 */
#include "app/screens/accommodation/stay_status.h"

namespace nestova {

QString statusLabel(const QString &status)
{
    if (status == QLatin1String("rented"))
        return QStringLiteral("Rented");
    if (status == QLatin1String("archived"))
        return QStringLiteral("Unpublished");
    return QStringLiteral("Available");
}

} // namespace nestova

#include "app/screens/auth/campus_wordmark.h"

namespace nestova {

CampusWordmark::CampusWordmark(bool light, double size, QWidget *parent) : AppWordmark(size, parent), m_light(light)
{
    setObjectName(QStringLiteral("campusWordmark"));
    if (light)
        setColours(kLightLeading, kLightTrailing);
}

} // namespace nestova

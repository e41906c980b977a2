#include "app/screens/spotlights/spotlights_strip.h"

namespace nestova {

SpotlightsStrip::SpotlightsStrip(std::shared_ptr<SocialApi> api, QString userId, bool editable, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_userId(std::move(userId)), m_editable(editable)
{
    setObjectName(QStringLiteral("spotlightsStrip"));
    setFixedHeight(0);
}

QCoro::Task<> SpotlightsStrip::refresh()
{
    co_return;
}

} // namespace nestova

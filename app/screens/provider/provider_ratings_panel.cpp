#include "app/screens/provider/provider_ratings_panel.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/services/communication/social_api.h"

namespace nestova {

ProviderRatingsPanel::ProviderRatingsPanel(std::shared_ptr<SocialApi> api, QString userId, bool ownerMode,
                                           QString subjectWord, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_userId(std::move(userId)), m_ownerMode(ownerMode),
      m_subjectWord(std::move(subjectWord))
{
    setObjectName(QStringLiteral("providerRatingsPanel"));
    auto *layout = new QVBoxLayout(this);
    auto *line = new QLabel(QStringLiteral("Ratings will appear here."), this);
    line->setProperty("textStyle", "muted");
    line->setAlignment(Qt::AlignCenter);
    layout->addWidget(line);
}

} // namespace nestova

#include "app/screens/user/business_catalogue_button.h"

#include <QJsonArray>

#include "app/widgets/placeholder_page.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"

namespace nestova {

namespace {

bool catalogueFlag(const QJsonValue &value)
{
    return (value.isBool() && value.toBool()) || (value.isDouble() && value.toDouble() == 1);
}

} // namespace

bool hasBusinessCatalogue(const QJsonObject &profile)
{
    if (catalogueFlag(profile.value(QStringLiteral("hasCatalogue"))) || catalogueFlag(profile.value(QStringLiteral("isProvider"))))
        return true;
    const QString type = profile.value(QStringLiteral("accountType")).toString();
    if (type == QLatin1String("business") || type == QLatin1String("landlord"))
        return true;
    for (const QJsonValue &activity : profile.value(QStringLiteral("activities")).toArray()) {
        const QString value = activity.toString();
        if (value == QLatin1String("accommodation") || value == QLatin1String("marketplace") || value == QLatin1String("services"))
            return true;
    }
    return false;
}

BusinessCatalogueButton::BusinessCatalogueButton(std::shared_ptr<SocialApi> api, QJsonObject profile, QString label, QWidget *parent)
    : QPushButton(label, parent), m_api(std::move(api)), m_profile(std::move(profile))
{
    setObjectName(QStringLiteral("businessCatalogueButton"));
    setProperty("variant", "tonal");
    connect(this, &QPushButton::clicked, this, [this] {
        Navigator *navigator = Navigator::of(this);
        if (!navigator)
            return;
        auto *page = new PlaceholderPage(text(), QStringLiteral("This catalogue will appear here."));
        startDetached([](Navigator *navigator, QWidget *page) -> QCoro::Task<> {
            co_await navigator->push(page, QStringLiteral("BusinessCatalogue"));
        }(navigator, page));
    });
}

} // namespace nestova

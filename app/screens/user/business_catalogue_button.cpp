/*
 * Decides from a profile's loosely typed JSON whether it has a business catalogue, and provides
 * the button that opens one. The button keeps the service and the profile, and a click hands both
 * to a new catalogue screen pushed on the navigator found above the button.
 */
#include "app/screens/user/business_catalogue_button.h"

#include <QJsonArray>
#include <QLabel>
#include <QResizeEvent>

#include "app/screens/user/business_catalogue_screen.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"

namespace nestova {

namespace {

// Accepts JSON true or the number 1. A string such as "true" or "1" does not count.
bool catalogueFlag(const QJsonValue &value)
{
    return (value.isBool() && value.toBool()) || (value.isDouble() && value.toDouble() == 1);
}

constexpr int kChevron = 20;

} // namespace

bool hasBusinessCatalogue(const QJsonObject &profile)
{
    if (catalogueFlag(profile.value(QStringLiteral("hasCatalogue"))) || catalogueFlag(profile.value(QStringLiteral("isProvider"))))
        return true;
    const QString type = profile.value(QStringLiteral("accountType")).toString();
    if (type == QLatin1String("business") || type == QLatin1String("landlord"))
        return true;
    const QJsonValue activities = profile.value(QStringLiteral("activities"));
    if (!activities.isArray())
        return false;
    // An entry that is not a string reads as empty text and matches none of the three names.
    for (const QJsonValue &activity : activities.toArray()) {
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
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_chevron = new QLabel(this);
    // Lets clicks on the chevron reach the button beneath it.
    m_chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    ThemeFollower::follow(this, [this](const MaterialTheme &theme) {
        const QColor colour = QColor::fromRgba(theme.scheme.onSecondaryContainer);
        setIcon(AppFonts::icon(QStringLiteral("storefront"), colour, 18));
        m_chevron->setPixmap(AppFonts::icon(QStringLiteral("chevron_right"), colour, kChevron).pixmap(kChevron, kChevron));
    });
    connect(this, &QPushButton::clicked, this, [this] {
        Navigator *navigator = Navigator::of(this);
        // Tested before the page is created, so without a navigator no parentless page is left
        // behind.
        if (!navigator)
            return;
        auto *page = new BusinessCatalogueScreen(m_api, m_profile);
        // The lambda captures nothing and takes parameters instead: a coroutine copies its
        // parameters into its frame, while captures would die with the temporary lambda at the
        // first wait.
        startDetached([](Navigator *navigator, QWidget *page) -> QCoro::Task<> {
            co_await navigator->push(page, QStringLiteral("BusinessCatalogueScreen"));
        }(navigator, page));
    });
}

void BusinessCatalogueButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    // Places the chevron by hand, 12 pixels from the right edge and centred vertically. A button
    // of 300 by 40 puts it at x 268, y 10.
    m_chevron->setGeometry(width() - kChevron - 12, (height() - kChevron) / 2, kChevron, kChevron);
}

} // namespace nestova

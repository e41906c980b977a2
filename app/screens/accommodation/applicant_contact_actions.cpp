/*
 * Offers a call and a WhatsApp button for an applicant's phone number. The constructor gets the
 * digits from dialDigits and builds both links once; without usable digits the widget hides itself
 * and has no buttons. A click passes its link to open, which launches it and reports a failure in
 * a snack bar.
 */
#include "app/screens/accommodation/applicant_contact_actions.h"

#include "app/screens/accommodation/stay_contact.h"
#include "app/utils/phone_number.h"
#include "app/widgets/flow_layout.h"
#include "app/widgets/item_snack_bar.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/snack_bar_host.h"
#include "engine/theme/theme_scope.h"
#include "engine/url_launcher.h"

namespace nestova {

// Gives nothing for a missing, blank or invalid number. validatePhoneNumber yields a value when it
// objects to the number, so a true result here means rejection.
std::optional<QString> ApplicantContactActions::dialDigits(const std::optional<QString> &phone)
{
    if (!phone)
        return std::nullopt;
    const QString trimmed = phone->trimmed();
    if (trimmed.isEmpty() || validatePhoneNumber(trimmed))
        return std::nullopt;
    return internationalDigits(trimmed);
}

ApplicantContactActions::ApplicantContactActions(std::optional<QString> phone, QString name, QString listingTitle,
                                                 QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("applicantContactActions"));
    auto *flow = new FlowLayout(8, 8, false, this);
    const std::optional<QString> digits = dialDigits(phone);
    if (!digits) {
        // An explicit hide lasts when the parent is shown later, so the empty row does not
        // reappear.
        hide();
        return;
    }
    // The tel link needs the "+" put in front of the digits, while the WhatsApp link takes them
    // without it.
    m_call = telLink(QLatin1Char('+') + *digits);
    m_whatsApp = nestova::whatsAppLink(*digits, QStringLiteral("Hello ") + name +
                                                    QStringLiteral(", I am contacting you about your application for ") +
                                                    listingTitle + QStringLiteral(" on Nestova."));
    m_callButton = new QPushButton(QStringLiteral("Call student"));
    m_callButton->setObjectName(QStringLiteral("callStudent"));
    // Reading `phone` is valid here, because dialDigits returns digits only when it has a value.
    m_callButton->setToolTip(phone->trimmed());
    m_whatsAppButton = new QPushButton(QStringLiteral("WhatsApp"));
    m_whatsAppButton->setObjectName(QStringLiteral("whatsAppStudent"));
    const QList<QPair<QPushButton *, QString>> buttons{{m_callButton, QStringLiteral("phone")},
                                                       {m_whatsAppButton, QStringLiteral("chat")}};
    for (const auto &[button, icon] : buttons) {
        button->setProperty("variant", "text");
        button->setCursor(Qt::PointingHandCursor);
        // The button and icon name are copied into the callback, since the loop's bindings refer
        // to a local list that ends with the constructor.
        ThemeFollower::follow(button, [button = button, icon = icon](const MaterialTheme &theme) {
            button->setIcon(AppFonts::icon(icon, QColor::fromRgba(theme.scheme.primary), 18));
        });
        flow->addWidget(button);
    }
    connect(m_callButton, &QPushButton::clicked, this, [this] { startDetached(open(m_call)); });
    connect(m_whatsAppButton, &QPushButton::clicked, this, [this] { startDetached(open(m_whatsApp)); });
}

// The link is taken by value, so the coroutine keeps its own copy even if the widget is destroyed
// while the launcher works.
QCoro::Task<> ApplicantContactActions::open(QUrl url)
{
    QPointer self(this);
    // Stays false both when the launcher throws and when it reports failure, so the two cases
    // share one message.
    bool opened = false;
    try {
        opened = co_await platform<UrlLauncher>().openUrl(url);
    } catch (const std::exception &e) {
        qCWarning(lcUi, "An applicant's contact link could not be opened: %s", e.what());
    }
    // The widget may be gone or no longer shown after the await; `self` is tested before anything
    // uses it.
    if (!opened && self && Navigator::isShown(self))
        showSnackBar(self, itemSnackBar(kOpenFailedText));
}

} // namespace nestova

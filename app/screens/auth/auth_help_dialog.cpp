/*
 * Builds a help dialog with one clickable row per support contact, taken from the deployment
 * settings. A click starts the `open` coroutine detached, with the row's link and a fallback text.
 * If the link cannot be opened, the fallback goes to the clipboard and a snack bar says so,
 * provided the dialog is still on screen. The close button removes the dialog through the
 * navigator that shows it.
 */
#include "app/screens/auth/auth_help_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/config/deployment_settings.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/clipboard.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/snack_bar_host.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"
#include "engine/url_launcher.h"

namespace nestova {

// Each entry holds what the row shows, the link a click opens and the text copied if that fails.
// The phone number has two forms: `supportPhone` is displayed, while `supportPhoneDial` goes into
// the `tel:` link and is the fallback for both the call and the chat row.
QList<AuthHelpDialog::Contact> AuthHelpDialog::contacts()
{
    const DeploymentSettings &settings = DeploymentSettings::current();
    return {
        {QStringLiteral("mail"), QStringLiteral("Email support"), settings.supportEmail,
         QUrl(QStringLiteral("mailto:") + settings.supportEmail), settings.supportEmail},
        {QStringLiteral("call"), QStringLiteral("Call us"), settings.supportPhone,
         QUrl(QStringLiteral("tel:") + settings.supportPhoneDial), settings.supportPhoneDial},
        {QStringLiteral("chat"), QStringLiteral("WhatsApp"), settings.supportPhone, QUrl(settings.supportChatLink),
         settings.supportPhoneDial},
    };
}

AuthHelpDialog::AuthHelpDialog(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("authHelpDialog"));
    const MaterialTheme theme = ThemeScope::of(this);
    const QColor iconColor = QColor::fromRgba(theme.scheme.primary);
    ThemeFollower::styleSheet(this, [](const MaterialTheme &theme) {
        return QStringLiteral("QPushButton#helpContact { text-align: left; border: none; background: transparent;"
                              " padding: 8px 6px; border-radius: 10px; }"
                              "QPushButton#helpContact:hover, QPushButton#helpContact:focus { background: %1; }"
                              "QLabel#helpContactTitle { font-size: 15px; font-weight: 600; }"
                              "QLabel#helpContactSubtitle { font-size: 13px; color: %2; }")
            .arg(ThemeStyle::css(theme.scheme.surfaceContainerHigh), ThemeStyle::css(theme.scheme.onSurfaceVariant));
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(10);
    auto *title = new QLabel(QStringLiteral("Need help?"), this);
    title->setProperty("role", "dialogTitle");
    layout->addWidget(title);
    auto *intro = new QLabel(QStringLiteral("We can help you access your Nestova account."), this);
    intro->setProperty("role", "dialogContent");
    intro->setWordWrap(true);
    layout->addWidget(intro);

    for (const Contact &contact : contacts()) {
        auto *row = new QPushButton(this);
        row->setObjectName(QStringLiteral("helpContact"));
        row->setAccessibleName(contact.title);
        // The rows share one object name so that a single style rule covers them, which means the
        // name cannot tell them apart. This property is what `contactRow` searches by.
        row->setProperty("contactTitle", contact.title);
        row->setCursor(Qt::PointingHandCursor);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(8, 6, 8, 6);
        rowLayout->setSpacing(14);
        auto *icon = new QLabel(row);
        icon->setPixmap(AppFonts::icon(contact.icon, iconColor, 24).pixmap(24, 24));
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        rowLayout->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *rowTitle = new QLabel(contact.title, row);
        rowTitle->setObjectName(QStringLiteral("helpContactTitle"));
        auto *rowSubtitle = new QLabel(contact.subtitle, row);
        rowSubtitle->setObjectName(QStringLiteral("helpContactSubtitle"));
        // The subtitle comes from settings, so plain text keeps characters such as "<" from being
        // read as markup.
        rowSubtitle->setTextFormat(Qt::PlainText);
        for (QLabel *label : {rowTitle, rowSubtitle}) {
            // Clicks on the texts have to reach the row's button, as with the icon above.
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            texts->addWidget(label);
        }
        rowLayout->addLayout(texts, 1);
        // A push button takes its size hint from its own text and icon, not from a layout placed
        // inside it. Without this minimum the two lines of text could be cut off.
        row->setMinimumHeight(rowLayout->sizeHint().height());
        layout->addWidget(row);
        // Link and fallback are copied into the handler because the contact list is gone once the
        // loop ends.
        connect(row, &QPushButton::clicked, this,
                [this, link = contact.link, fallback = contact.fallback] { startDetached(open(link, fallback)); });
    }

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setProperty("variant", "text");
    m_close->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(m_close);
    layout->addLayout(buttons);
    connect(m_close, &QPushButton::clicked, this, [this] {
        // Does nothing when the dialog is not inside a navigator.
        if (Navigator *navigator = Navigator::of(this))
            navigator->popRoute(this);
    });
    setMinimumWidth(360);
}

QCoro::Task<> AuthHelpDialog::show(const QWidget *context)
{
    co_await showDialog(context, new AuthHelpDialog);
}

// Compares the whole title, case included, and gives null when no row matches.
QPushButton *AuthHelpDialog::contactRow(const QString &title) const
{
    for (QPushButton *row : findChildren<QPushButton *>(QStringLiteral("helpContact")))
        if (row->property("contactTitle").toString() == title)
            return row;
    return nullptr;
}

// The parameters are taken by value so that the coroutine owns them; references could dangle once
// it is suspended and the caller has moved on.
QCoro::Task<> AuthHelpDialog::open(QUrl link, QString fallback)
{
    // The dialog may be closed and destroyed while the launcher is awaited. The pointer then turns
    // null, and nothing after the await touches `this` directly.
    QPointer<AuthHelpDialog> self(this);
    bool opened = false;
    // An exception leaves `opened` false, so a launcher that throws and one that reports failure
    // both continue to the clipboard fallback.
    try {
        opened = co_await platform<UrlLauncher>().openUrl(link);
    } catch (const std::exception &e) {
        qCWarning(lcUi, "A support link could not be opened: %s", e.what());
    }
    if (opened)
        co_return;
    // Comes before the visibility check, so the contact is copied even if the dialog was closed in
    // the meantime; only the message is dropped.
    platform<Clipboard>().setText(fallback);
    if (self && Navigator::isShown(self)) {
        SnackBar bar;
        bar.text = QStringLiteral("Could not open the app. Copied ") + fallback + QStringLiteral(" instead.");
        bar.duration = std::chrono::milliseconds(4000);
        showSnackBar(self, bar);
    }
}

} // namespace nestova

// The sheets and questions of the settings screen: the theme sheet, the contact sheet, "Sign out?"
// and the opening of outside links.

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/config/deployment_settings.h"
#include "app/screens/settings/settings_row.h"
#include "app/screens/settings/settings_screen.h"
#include "app/screens/settings/settings_widgets.h"
#include "app/services/data/theme_service.h"
#include "app/widgets/app_sheet.h"
#include "app/widgets/confirm_dialog.h"
#include "app/widgets/external_link.h"
#include "app/widgets/item_snack_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/theme/theme_scope.h"
#include "engine/url_launcher.h"

namespace nestova {

namespace {

// Puts the theme list, the contact list and the sign-out question over the settings screen, each
// from a coroutine that builds the content and then awaits the modal. A theme row sends its key to
// ThemeService, and the check mark moves on the service's changed signal, not on the click itself.
// A contact row passes its link to openLink(), which leaves the opening to openExternalLink().
// Signing out goes ahead only after a yes and a second look at the screen's state, which may have
// changed while the question was open.
constexpr int kTileSize = 38;

// The sheets' drag handle, where the navigator's theme draws none over the sheet.
void addDragHandle(QVBoxLayout *layout, QWidget *sheet)
{
    if (ThemeScope::of(sheet).bottomSheet.showDragHandle)
        return;
    // Goes into the layout at the current end, so both sheets call this before they add their
    // title.
    auto *handle = new QFrame(sheet);
    handle->setObjectName(QStringLiteral("sheetDragHandle"));
    handle->setProperty("role", "dragHandle");
    handle->setAttribute(Qt::WA_StyledBackground);
    layout->addWidget(handle, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
}

// A square tile in a theme's primary colour with its icon in white.
class ThemeTile : public QWidget {
public:
    ThemeTile(const AppThemeData &theme, QWidget *parent) : QWidget(parent), m_theme(theme)
    {
        setFixedSize(kTileSize, kTileSize);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Uses the colour of the theme listed, not of the one in force, so each row previews its
        // own theme.
        painter.setBrush(QColor::fromRgba(m_theme.primaryColor));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
        // The 38 px tile less 8 px on each side leaves a square of 22 px, which is the icon size
        // asked for.
        AppFonts::icon(m_theme.icon, QColor::fromRgba(CampusPalette::of(this).onAccent()), 22).paint(&painter, rect().adjusted(8, 8, -8, -8));
    }

private:
    // A copy, because the tile is painted after the loop that made it has ended, when the
    // reference it was given may no longer be valid.
    AppThemeData m_theme;
};

// The list of the theme sheet, redrawn whenever the theme service applies a theme.
class ThemeList : public QWidget {
public:
    // The rows are built once, one for each theme; after that only sync() touches them.
    explicit ThemeList(QWidget *parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("themeList"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 0, 8, 16);
        layout->setSpacing(0);
        addDragHandle(layout, this);
        auto *title = new QLabel(QStringLiteral("Choose theme"), this);
        title->setObjectName(QStringLiteral("themeSheetTitle"));
        title->setProperty("textStyle", "title");
        title->setContentsMargins(12, 0, 12, 8);
        layout->addWidget(title);
        for (const auto &[key, theme] : ThemeService::shared().allThemes()) {
            auto *row = new QPushButton(this);
            row->setObjectName(QStringLiteral("themeRow"));
            row->setProperty("themeKey", key);
            row->setProperty("variant", "text");
            row->setAccessibleName(theme.label);
            row->setCursor(Qt::PointingHandCursor);
            // The buttons' common style would hold the row to its own lower minimum.
            row->setStyleSheet(QStringLiteral("QPushButton { min-height: 52px; }"));
            auto *inner = new QHBoxLayout(row);
            inner->setContentsMargins(12, 6, 12, 6);
            inner->setSpacing(14);
            auto *tile = new ThemeTile(theme, row);
            // The tile, the name and the check mark lie on top of the button, so all three let the
            // mouse through and the whole row acts as one button.
            tile->setAttribute(Qt::WA_TransparentForMouseEvents);
            inner->addWidget(tile);
            auto *name = new QLabel(theme.label, row);
            name->setObjectName(QStringLiteral("themeName"));
            name->setProperty("textStyle", "body");
            name->setAttribute(Qt::WA_TransparentForMouseEvents);
            inner->addWidget(name, 1);
            auto *check = new QLabel(row);
            check->setObjectName(QStringLiteral("themeCheck"));
            // The size is fixed even when there is no mark, so the name beside it does not shift
            // when the selection moves.
            check->setFixedSize(22, 22);
            check->setAttribute(Qt::WA_TransparentForMouseEvents);
            inner->addWidget(check);
            // The button is a child of this list and the label a child of the button, so these
            // plain pointers stay valid as long as the list does.
            m_rows.append({row, check, key});
            // The key is copied into the lambda, since the loop's binding is gone by the time of a
            // click.
            connect(row, &QPushButton::clicked, this, [this, key = key] { startDetached(choose(this, key)); });
            layout->addWidget(row);
        }
        connect(&ThemeService::shared(), &ThemeService::changed, this, [this] { sync(); });
        // The signal reports only later changes, so the theme already in force has to be marked
        // here.
        sync();
    }

private:
    struct Row {
        QPushButton *button;
        QLabel *check;
        QString key;
    };

    // Static, with a guarded pointer in place of `this`, because the sheet may be closed while the
    // save is still running. The parameters are taken by value so that they live in the
    // coroutine's own frame across the await.
    static QCoro::Task<> choose(QPointer<ThemeList> list, QString key)
    {
        bool failed = false;
        try {
            // Both the call and the await are inside the try, so a failure is caught whether it
            // comes at the start or during the save.
            auto setting = ThemeService::shared().setTheme(key);
            co_await std::move(setting);
        } catch (const std::exception &e) {
            qCWarning(lcUi, "The theme could not be saved: %s", e.what());
            failed = true;
        } catch (...) {
            qCWarning(lcUi, "The theme could not be saved");
            failed = true;
        }
        // The message needs a list that still exists and is still shown. If the sheet was closed
        // in the meantime, the failure is only logged.
        if (failed && list && Navigator::isShown(list))
            showSnackBar(list, itemSnackBar(QStringLiteral("Could not save theme. Try again.")));
    }

    // Sets every row, not just the old and the new choice, so it needs no memory of the last
    // selection and can be repeated freely. An id that matches no row leaves none marked. The
    // mark's colour is read each time, because a theme change can alter it.
    void sync()
    {
        const QString selected = ThemeService::shared().selectedId();
        const QColor mark = QColor::fromRgba(ThemeScope::of(this).scheme.primary);
        for (const Row &row : m_rows) {
            const bool on = row.key == selected;
            row.check->setPixmap(on ? AppFonts::icon(QStringLiteral("check_circle"), mark, 22).pixmap(22, 22) : QPixmap());
            row.check->setProperty("selected", on);
            row.button->setProperty("selected", on);
        }
    }

    QList<Row> m_rows;
};

} // namespace

QCoro::Task<> SettingsScreen::showThemePicker()
{
    auto *sheet = new AppSheet(new ThemeList);
    sheet->setObjectName(QStringLiteral("themeSheet"));
    ModalOptions options;
    options.heightFraction = 0.7;
    auto showing = showBottomSheet(this, sheet, options);
    // No result is read: the rows save the choice themselves while the sheet is open.
    co_await std::move(showing);
}

QCoro::Task<> SettingsScreen::showContactSheet()
{
    const DeploymentSettings &settings = DeploymentSettings::current();
    struct Contact {
        const char *icon;
        QString title;
        QString subtitle;
        QUrl link;
    };
    // The phone number is shown in one form and dialled in another, so the readable text can be
    // changed without touching the link. WhatsApp has no subtitle, since its link is not meant to
    // be read.
    const QList<Contact> contacts{
        {"email", QStringLiteral("Email Nestova"), settings.supportEmail, QUrl(QStringLiteral("mailto:") + settings.supportEmail)},
        {"alternate_email", QStringLiteral("Email Melkarn"), settings.makerSupportEmail,
         QUrl(QStringLiteral("mailto:") + settings.makerSupportEmail)},
        {"call", QStringLiteral("Call us"), settings.supportPhone, QUrl(QStringLiteral("tel:") + settings.supportPhoneDial)},
        {"chat", QStringLiteral("WhatsApp"), QString(), QUrl(settings.supportChatLink)},
    };
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("contactSheet"));
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(8, 0, 8, 16);
    layout->setSpacing(0);
    addDragHandle(layout, body);
    auto *title = new QLabel(QStringLiteral("We’re here to help"), body);
    title->setObjectName(QStringLiteral("contactSheetTitle"));
    title->setProperty("textStyle", "title");
    title->setContentsMargins(12, 0, 12, 8);
    layout->addWidget(title);
    for (const Contact &contact : contacts) {
        auto *row = new SettingsRow(QString::fromLatin1(contact.icon), contact.title, contact.subtitle, body);
        row->setObjectName(QStringLiteral("contactRow"));
        const QUrl link = contact.link;
        // The body is the asker here because it is the widget in front while the sheet is open.
        connect(row, &SettingsRow::clicked, this, [this, link, body] { startDetached(openLink(link, body)); });
        layout->addWidget(row);
    }
    auto *sheet = new AppSheet(body);
    auto showing = showBottomSheet(this, sheet);
    co_await std::move(showing);
}

// Takes the address by value, as a reference to a caller's temporary could dangle once the
// coroutine is suspended.
QCoro::Task<> SettingsScreen::openLink(QUrl url, QWidget *asker)
{
    co_await openExternalLink(asker, std::move(url));
}

QCoro::Task<> SettingsScreen::confirmSignOut()
{
    // Ends before any question is asked while a photo change is running, in line with the disabled
    // button.
    if (isPhotoBusy())
        co_return;
    QPointer self(this);
    auto asking = askToConfirm(this, {QStringLiteral("question"), QStringLiteral("Sign out?"),
                                      QStringLiteral("You can sign in again with your email or username."),
                                      QStringLiteral("Sign out"), true});
    const bool yes = co_await std::move(asking);
    // The screen may have been destroyed while the question was open, so `self` must be tested
    // first; the checks after it read members of this object. A screen that is no longer shown
    // does not sign out, even after a yes.
    if (!self || !yes || !shown() || !m_signOut)
        co_return;
    // Copied into the coroutine's frame, so the function stays alive for the whole await even if
    // signing out destroys this screen and its m_signOut.
    SignOut signOut = m_signOut;
    co_await signOut();
}

} // namespace nestova

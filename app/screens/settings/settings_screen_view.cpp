// The view of the settings screen: the header, the sections of rows and "Sign out", rebuilt from
// the screen's state whenever it changes.

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/config/deployment_settings.h"
#include "app/screens/expansion/verification_screen.h"
#include "app/screens/provider/provider_dashboard_screen.h"
#include "app/screens/provider/provider_ratings_panel.h"
#include "app/screens/settings/about_nestova_dialog.h"
#include "app/screens/settings/blocked_users_screen.h"
#include "app/screens/settings/email_verification_screen.h"
#include "app/screens/settings/faqs_screen.h"
#include "app/screens/settings/feedback_screen.h"
#include "app/screens/settings/password_settings_screen.h"
#include "app/screens/settings/profile_setup_page.h"
#include "app/screens/settings/settings_row.h"
#include "app/screens/settings/settings_screen.h"
#include "app/screens/user/profile_photo_screen.h"
#include "app/services/communication/social_api.h"
#include "app/services/data/theme_service.h"
#include "app/utils/campus_links.h"
#include "app/utils/account_verification.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/verification_badge.h"
#include "app/widgets/verified_account_name.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "app/widgets/page_text.h"

namespace nestova {

namespace {

// Builds the whole settings page as a new widget tree on each rebuild() and swaps it into
// m_scroll, rather than updating rows in place. The header card comes first, then the long-lived
// m_status, then the cards of rows, and the sign-out button last. The member pointers to the photo
// view and the buttons belong to the current tree and are cleared before the next one is built.
// The lookups by row and section keep no list of their own but search that tree, so they answer
// for what is on the page. A click either pushes another page or starts a coroutine that runs
// detached.
constexpr int kPhotoSize = 72;

// The initial in a filled circle, where there is no photo.
class InitialCircle : public QWidget {
public:
    InitialCircle(QString initial, QWidget *parent = nullptr) : QWidget(parent), m_initial(std::move(initial))
    {
        setObjectName(QStringLiteral("settingsInitial"));
        // The same fixed size as the photo, so the header keeps its height with or without one. It
        // also makes rect() a square, so the ellipse drawn in it is a true circle.
        setFixedSize(kPhotoSize, kPhotoSize);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Read on each paint and not stored, so a repaint after a theme change picks up the new
        // colours.
        const MaterialTheme theme = ThemeScope::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The disc is filled without an outline. The pen has to be set again before the text,
        // because drawText() draws with the pen and would leave nothing visible without one.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(theme.scheme.primaryContainer));
        painter.drawEllipse(rect());
        QFont font = painter.font();
        font.setPixelSize(30);
        font.setWeight(QFont::Bold);
        painter.setFont(font);
        painter.setPen(QColor::fromRgba(theme.scheme.onPrimaryContainer));
        painter.drawText(rect(), Qt::AlignCenter, m_initial);
    }

private:
    QString m_initial;
};

QLabel *sectionHeading(const QString &title, QWidget *parent)
{
    auto *label = new QLabel(title, parent);
    // sectionTitles() finds the headings by this object name, so a heading that lacks it would be
    // missing from its result.
    label->setObjectName(QStringLiteral("settingsSection"));
    label->setProperty("textStyle", "caption");
    label->setStyleSheet(QStringLiteral("font-weight: 700; letter-spacing: 1px; padding: 14px 4px 4px 4px;"));
    return label;
}

// Returns an empty card and hands out its layout through `rows`, which must not be null; the
// caller fills the card afterwards. The side margins are 0 so that the rows span the card's full
// width.
QFrame *sectionCard(QWidget *parent, QVBoxLayout **rows)
{
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("settingsCard"));
    card->setProperty("role", "card");
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(0);
    *rows = layout;
    return card;
}

// A page titled "My ratings" around the owner's ratings panel.
QWidget *ratingsPage(std::shared_ptr<SocialApi> api, const QString &userId)
{
    // Has no parent yet: the caller passes the page straight on to pushPage().
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("myRatingsPage"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = nullptr;
    // The call returns the scroll area and sets `column` to the layout inside it, so `column` can
    // be used only from here on.
    QScrollArea *body = CentredColumn::scrolling(760, &column);
    column->addWidget(new ProviderRatingsPanel(std::move(api), userId, true, QStringLiteral("lister")));
    column->addStretch(1);
    auto *scaffold = new AppScaffold(body, page);
    auto *bar = new AppBar(QStringLiteral("My ratings"));
    bar->setCenterTitle(true);
    scaffold->setAppBar(bar);
    layout->addWidget(scaffold);
    return page;
}

} // namespace

// Searches the tree at each call, so the pointers returned are good only until the next rebuild().
// The list is empty while m_content is null, as it is between the removal of the old tree and the
// making of the new one.
QList<SettingsRow *> SettingsScreen::rows() const
{
    return m_content ? m_content->findChildren<SettingsRow *>() : QList<SettingsRow *>();
}

// Compares the whole title, case included, and the first match wins. Null is a normal answer:
// "Stays dashboard", for example, has no row when the account has no stays business.
SettingsRow *SettingsScreen::row(const QString &title) const
{
    for (SettingsRow *r : rows())
        if (r->title() == title)
            return r;
    return nullptr;
}

// Gives four titles for an account without a business and five for one with it, since "MY
// BUSINESS" is then added before "HELP & ABOUT".
QStringList SettingsScreen::sectionTitles() const
{
    QStringList titles;
    if (!m_content)
        return titles;
    for (QLabel *label : m_content->findChildren<QLabel *>(QStringLiteral("settingsSection")))
        titles << label->text();
    return titles;
}

// The order matters: m_status is taken out of the old tree, that tree is dropped, the pointers
// into it are cleared, the new tree is built, and the scroll offset is put back last. Afterwards
// each of the cleared pointers is either null or points into the new tree.
void SettingsScreen::rebuild()
{
    // The old view goes at once, so that the rows found are always those of the current state;
    // the list keeps its place.
    const int offset = m_scroll->verticalScrollBar()->value();
    if (m_status->parentWidget() != this) {
        // Kept: it holds the loads' tickets and the failure shown.
        m_status->hide();
        // Has to happen before the old content is deleted, because Qt deletes children with their
        // parent and m_status would go with it.
        m_status->setParent(this);
    }
    // takeWidget() gives ownership back, so the old tree must be deleted here. deleteLater() waits
    // for the event loop, so a button whose click led to this rebuild is not destroyed while its
    // own signal is still being delivered.
    if (QWidget *old = m_scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    m_content = nullptr;
    // m_removePhoto is set again only when there is a photo, so callers have to expect null there
    // even after a full build.
    m_changePhoto = m_removePhoto = m_signOutButton = nullptr;
    m_photoView = nullptr;

    auto *holder = new CentredColumn(kMaxWidth);
    holder->setObjectName(QStringLiteral("settingsContent"));
    QWidget *content = holder->column();
    QVBoxLayout *column = holder->columnLayout();
    column->setSpacing(8);
    m_content = holder;

    // The page is never all loading or all failure: the header (with the stored name and e-mail)
    // and the rows work before the user record arrives and after a load fails, so the base sits
    // among them and shows only the placeholder or the failure box; the user record loaded
    // earlier stays below the failure.
    column->addWidget(buildHeader());
    // Adding it to this layout makes it a child of the new content, which is why the next
    // rebuild() has to take it out again first.
    column->addWidget(m_status);
    // Visibility is set explicitly because the hide() above would otherwise stay in force in the
    // loading and failure states. In the content state it stays hidden and so takes no room
    // between the header and the first section.
    m_status->setVisible(m_status->state() != ScreenBase::State::content);
    buildSections(column);

    m_signOutButton = new QPushButton(QStringLiteral("Sign out"), content);
    m_signOutButton->setObjectName(QStringLiteral("settingsSignOut"));
    m_signOutButton->setProperty("variant", "outlined");
    m_signOutButton->setIcon(AppFonts::icon(QStringLiteral("logout"), QColor::fromRgba(ThemeScope::of(this).scheme.primary), 20));
    m_signOutButton->setCursor(Qt::PointingHandCursor);
    // The same condition that confirmSignOut() checks first. It is read once per build, so the
    // button follows a change of isPhotoBusy() only after another rebuild().
    m_signOutButton->setEnabled(!isPhotoBusy());
    connect(m_signOutButton, &QPushButton::clicked, this, [this] { startDetached(confirmSignOut()); });
    column->addSpacing(16);
    column->addWidget(m_signOutButton);
    column->addStretch(1);

    m_scroll->setWidget(holder);
    if (offset > 0) {
        // The new holder may not have been laid out yet, and the scroll bar would then cut the
        // offset down to a range that is too small, so the holder gets its height first. If the
        // new content is shorter, the bar still limits the value: an offset of 600 with a maximum
        // of 450 ends at 450.
        holder->adjustSize();
        m_scroll->verticalScrollBar()->setValue(offset);
    }
}


// Reads the state as it is now and also works with no user record: the username line is then left
// out, the name has no verified mark and "Change photo" is disabled. It sets m_photoView and the
// photo buttons, so it must run after rebuild() has cleared them. The card gets its parent when
// the caller adds it to the column.
QWidget *SettingsScreen::buildHeader()
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("settingsHeader"));
    card->setProperty("role", "card");
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 20, 16, 16);
    layout->setSpacing(6);

    const QString url = photoUrl();
    const QString name = displayName();
    QWidget *circle = nullptr;
    // With a photo the circle is a button that opens ProfilePhotoScreen; without one it is a plain
    // widget, as there is no picture to open.
    if (!url.isEmpty()) {
        auto *button = new QPushButton(card);
        button->setObjectName(QStringLiteral("settingsPhoto"));
        button->setFixedSize(kPhotoSize, kPhotoSize);
        button->setFlat(true);
        // The buttons' common style sets a lower minimum height, which would squeeze the circle.
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; background: transparent; "
                                             "min-height: %1px; max-height: %1px; min-width: %1px; max-width: %1px; }")
                                  .arg(kPhotoSize));
        button->setCursor(Qt::PointingHandCursor);
        button->setAccessibleName(QStringLiteral("View profile photo"));
        button->setProperty("transitionTag", ProfilePhotoScreen::kTransitionTag);
        // Half of 72 is 36, the corner radius at which the square becomes a full circle, in line
        // with setCircular() below.
        button->setProperty("transitionRadius", kPhotoSize / 2);
        auto *inner = new QHBoxLayout(button);
        inner->setContentsMargins(0, 0, 0, 0);
        auto *photo = new CachedProfilePhoto(url, CachedProfilePhoto::Fit::Cover, new InitialCircle(initial()));
        photo->setFixedSize(kPhotoSize, kPhotoSize);
        photo->setCircular(true);
        // The photo covers the whole button, so it lets mouse events through; hover, press and
        // click then belong to the button.
        photo->setAttribute(Qt::WA_TransparentForMouseEvents);
        inner->addWidget(photo);
        // The address is captured by value, so the page opens the photo that this header was built
        // with.
        connect(button, &QPushButton::clicked, this, [this, url] { pushPage(new ProfilePhotoScreen(url), QStringLiteral("ProfilePhotoScreen")); });
        circle = button;
    } else {
        circle = new InitialCircle(initial(), card);
        circle->setAccessibleName(QStringLiteral("View profile photo"));
    }
    m_photoView = circle;
    layout->addWidget(circle, 0, Qt::AlignHCenter);
    layout->addSpacing(6);

    QFont nameFont = font();
    nameFont.setPixelSize(20);
    nameFont.setWeight(QFont::Bold);
    // An empty name is replaced so that the line is never blank. With m_user empty the condition
    // is false before accountIsVerified() is reached, so the optional is not dereferenced.
    auto *nameView = new VerifiedAccountName(name.isEmpty() ? QStringLiteral("Nestova member") : name,
                                             m_user && accountIsVerified(*m_user), nameFont, Qt::AlignHCenter, 1, card);
    nameView->setObjectName(QStringLiteral("settingsName"));
    layout->addWidget(nameView);
    // A record without this field yields an empty string, just as a missing record does, and both
    // leave out the "@" line instead of showing a lone "@".
    const QString username = m_user ? m_user->value(QStringLiteral("username")).toString() : QString();
    if (!username.isEmpty()) {
        auto *handle = new QLabel(QStringLiteral("@") + username, card);
        handle->setObjectName(QStringLiteral("settingsUsername"));
        handle->setProperty("textStyle", "muted");
        handle->setAlignment(Qt::AlignCenter);
        // The name comes from the user record. QLabel's automatic format could take it for rich
        // text, so it is fixed to plain text and appears as written.
        handle->setTextFormat(Qt::PlainText);
        layout->addWidget(handle);
    }
    auto *mail = plainLabel(email(), card);
    mail->setObjectName(QStringLiteral("settingsEmail"));
    mail->setProperty("textStyle", "muted");
    mail->setAlignment(Qt::AlignCenter);
    mail->setTextFormat(Qt::PlainText);
    layout->addWidget(mail);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_changePhoto = new QPushButton(isPhotoBusy() ? QStringLiteral("Updating photo…") : QStringLiteral("Change photo"), card);
    m_changePhoto->setObjectName(QStringLiteral("changePhoto"));
    m_changePhoto->setProperty("variant", "tonal");
    // Changing the photo needs the loaded record. "Remove photo" checks only the busy state, as it
    // exists only when there is a photo address.
    m_changePhoto->setEnabled(m_user.has_value() && !isPhotoBusy());
    connect(m_changePhoto, &QPushButton::clicked, this, [this] { startDetached(pickPhoto()); });
    buttons->addWidget(m_changePhoto);
    if (!url.isEmpty()) {
        m_removePhoto = new QPushButton(QStringLiteral("Remove photo"), card);
        m_removePhoto->setObjectName(QStringLiteral("removePhoto"));
        m_removePhoto->setProperty("variant", "text");
        m_removePhoto->setEnabled(!isPhotoBusy());
        connect(m_removePhoto, &QPushButton::clicked, this, [this] { startDetached(removePhoto()); });
        buttons->addWidget(m_removePhoto);
    }
    buttons->addStretch(1);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    return card;
}

// `section` opens a new card and points `rows` at its layout, and `add` puts a row into the card
// opened last. A section() call must therefore come before the first add(), while `rows` is still
// null. The order of the calls is the order on the page.
void SettingsScreen::buildSections(QVBoxLayout *column)
{
    QWidget *content = column->parentWidget();
    const bool loaded = m_user.has_value();
    // Before the record has loaded this is an empty object, so the lookups below find nothing and
    // the rows show their unverified texts.
    const QJsonObject user = m_user.value_or(QJsonObject());
    // Copied to a local because a lambda cannot capture a member by value; each action then keeps
    // its own copy.
    auto api = m_api;
    QVBoxLayout *rows = nullptr;
    auto section = [&](const QString &title) {
        column->addWidget(sectionHeading(title, content));
        column->addWidget(sectionCard(content, &rows));
    };
    auto add = [&](const QString &icon, const QString &title, const QString &subtitle, std::function<void()> action,
                   bool enabled = true) {
        auto *r = new SettingsRow(icon, title, subtitle);
        // A row with no action is disabled whatever `enabled` says. "Personal details" and "Change
        // password" pass `loaded`, so they cannot be clicked until the user record is there, while
        // the other rows work from the start.
        r->setEnabled(enabled && bool(action));
        if (action)
            connect(r, &SettingsRow::clicked, this, action);
        rows->addWidget(r);
        return r;
    };

    section(QStringLiteral("ACCOUNT"));
    add(QStringLiteral("badge"), QStringLiteral("Personal details"), QStringLiteral("Username and phone number"),
        [this] { startDetached(editDetails()); }, loaded);
    add(QStringLiteral("school"), QStringLiteral("Campus & activities"),
        QStringLiteral("Student details, business and campuses you serve"),
        [this, api] { pushThenReload(new ProfileSetupPage(api), QStringLiteral("ProfileSetupPage")); });
    // Only the JSON value true counts. A missing field, null, the number 1 or the text "true" all
    // leave the address unverified.
    const bool emailVerified = user.value(QStringLiteral("emailVerified")) == QJsonValue(true);
    // Opened through pushThenReload() and not pushPage(), because this subtitle is derived from
    // the user record and would otherwise keep showing the state from before the page was opened.
    add(QStringLiteral("mark_email_read"), QStringLiteral("Email verification"),
        emailVerified ? QStringLiteral("Verified · ") + email() : QStringLiteral("Verify your email address"),
        [this, api] { pushThenReload(new EmailVerificationScreen(api), QStringLiteral("EmailVerificationScreen")); });
    if (m_verificationAvailable) {
        // Only the exact text "approved" counts; another status or a missing field gives the
        // invitation to verify.
        const bool approved = user.value(QStringLiteral("accountVerificationStatus")) == QJsonValue(QStringLiteral("approved"));
        SettingsRow *oskavi = add(QStringLiteral("verified_user"), QStringLiteral("Oskavi"),
                                  approved ? QStringLiteral("Verified · No expiry")
                                           : QStringLiteral("Verify your student or business account"),
                                  [this, api] { pushThenReload(new VerificationScreen(api), QStringLiteral("VerificationScreen")); });
        // A function is passed rather than a finished badge, because the badge needs the chevron
        // as its parent and the row hands that in.
        oskavi->setChevronBadge([](QWidget *chevron) { return new VerificationBadge(chevron); });
    }

    section(QStringLiteral("PRIVACY & SECURITY"));
    add(QStringLiteral("block"), QStringLiteral("Blocked users"), QStringLiteral("Manage blocked accounts"), [this, api] {
        // The SocialApi is made on the click and not while the row is built, so a rebuild creates
        // none for pages that nobody opens.
        pushPage(new BlockedUsersScreen(std::make_shared<SocialApi>(api)), QStringLiteral("BlockedUsersScreen"));
    });
    add(QStringLiteral("lock_outline"), QStringLiteral("Change password"),
        QStringLiteral("Update your password and sign out other sessions"),
        [this, api] { pushPage(new PasswordSettingsScreen(api), QStringLiteral("PasswordSettingsScreen")); }, loaded);

    section(QStringLiteral("APPEARANCE"));
    // A copy taken at build time, so the row shows a newly picked theme only once the screen has
    // been rebuilt.
    const AppThemeData theme = ThemeService::shared().theme();
    add(theme.icon, QStringLiteral("Theme"), theme.label, [this] { startDetached(showThemePicker()); });

    const bool stays = isStaysBusiness();
    const bool market = isMarketBusiness();
    // An account can be both kinds. The section appears for either and gets one dashboard row for
    // each that applies, so an account with both sees two under a single heading.
    if (stays || market) {
        section(QStringLiteral("MY BUSINESS"));
        if (stays)
            add(QStringLiteral("apartment"), QStringLiteral("Stays dashboard"),
                QStringLiteral("Applications, enquiries and availability"), [this, api] {
                    pushPage(new ProviderDashboardScreen(std::make_shared<SocialApi>(api), ProviderDashboardKind::stays),
                             QStringLiteral("ProviderDashboardScreen"));
                });
        if (market)
            add(QStringLiteral("storefront"), QStringLiteral("Marketplace dashboard"),
                QStringLiteral("Products, services, enquiries and availability"), [this, api] {
                    pushPage(new ProviderDashboardScreen(std::make_shared<SocialApi>(api),
                                                         ProviderDashboardKind::marketplace),
                             QStringLiteral("ProviderDashboardScreen"));
                });
        // The ratings page needs the user's id, so the row waits for the loaded record. The id is
        // copied into the action because `user` ends with this method.
        if (m_provider && loaded) {
            const QString userId = user.value(QStringLiteral("id")).toString();
            add(QStringLiteral("star_outline"), QStringLiteral("My lister ratings"), QStringLiteral("Your average rating"),
                [this, api, userId] { pushPage(ratingsPage(std::make_shared<SocialApi>(api), userId), QStringLiteral("MyRatings")); });
        }
    }

    section(QStringLiteral("HELP & ABOUT"));
    // The row stays clickable during a check; only its subtitle tells that one is running.
    add(QStringLiteral("system_update"), QStringLiteral("Check for updates"),
        isCheckingForUpdates() ? QStringLiteral("Checking for updates…") : QStringLiteral("Get the latest version of Nestova"),
        [this] { startDetached(checkForUpdates()); });
    add(QStringLiteral("feedback"), QStringLiteral("Feedback"), QStringLiteral("Share a suggestion or report a bug"),
        [this, api] { pushPage(new FeedbackScreen(api), QStringLiteral("FeedbackScreen")); });
    add(QStringLiteral("help_outline"), QStringLiteral("FAQs"), QStringLiteral("Answers to common questions"),
        [this] { pushPage(new FaqsScreen, QStringLiteral("FaqsScreen")); });
    add(QStringLiteral("support_agent"), QStringLiteral("Contact support"), QStringLiteral("Email, call or WhatsApp our team"),
        [this] { startDetached(showContactSheet()); });
    // This screen is passed as the asker, unlike the contact rows, which pass the body of their
    // sheet.
    add(QStringLiteral("privacy_tip"), QStringLiteral("Privacy policy"), QStringLiteral("How your information is handled"),
        [this] { startDetached(openLink(QUrl(publicSiteLink(QStringLiteral("/privacy"))), this)); });
    add(QStringLiteral("description"), QStringLiteral("Terms of use"), QStringLiteral("Using Nestova responsibly"),
        [this] { startDetached(openLink(QUrl(publicSiteLink(QStringLiteral("/terms"))), this)); });
    add(QStringLiteral("info_outline"), QStringLiteral("About Nestova"), QStringLiteral("One platform for campus life"),
        [this] { startDetached(AboutNestovaDialog::show(this)); });
}

} // namespace nestova

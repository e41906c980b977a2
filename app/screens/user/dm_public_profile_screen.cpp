/*
 * Builds a profile page once, in the constructor, from a JSON map that the caller already holds. A
 * map flagged as a provider's goes whole to ProviderProfileScreen and the rest of the constructor
 * is skipped; otherwise a centred scrolling column is filled from top to bottom. The static
 * helpers turn loosely typed JSON values into text and lists, and the constructor and the two open
 * methods read the map through them. Clicks on the photo and on "View posts" push a new page on
 * the Navigator looked up at the time of the click.
 */
#include "app/screens/user/dm_public_profile_screen.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/screens/provider/provider_profile_screen.h"
#include "app/screens/user/business_catalogue_button.h"
#include "app/screens/user/profile_photo_screen.h"
#include "app/screens/user/profile_social_summary.h"
#include "app/screens/user/user_reels_screen.h"
#include "app/utils/account_verification.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/verified_account_name.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

constexpr int kProfilePhotoSize = 112;
constexpr int kProfileMaxWidth = 680;

// The round photo, or the person outline in a circle without one. With a photo a click opens it.
class ProfilePhotoCircle : public QWidget {
public:
    // An empty URL selects the outline, and that choice holds for the widget's life. The fixed
    // size has to be set before rect() is read below, because the child gets its geometry from it
    // once and no layout or resize handler corrects it later.
    ProfilePhotoCircle(const QString &photoUrl, std::function<void()> onOpen) : m_hasPhoto(!photoUrl.isEmpty()), m_onOpen(std::move(onOpen))
    {
        setFixedSize(kProfilePhotoSize, kProfilePhotoSize);
        setObjectName(QStringLiteral("profilePhoto"));
        if (m_hasPhoto) {
            auto *photo = new CachedProfilePhoto(photoUrl, CachedProfilePhoto::Fit::Cover, nullptr, nullptr, this);
            photo->setCircular(true);
            photo->setGeometry(rect());
            setCursor(Qt::PointingHandCursor);
            setAccessibleName(QStringLiteral("Profile photo"));
        } else {
            auto *icon = new QLabel(this);
            icon->setObjectName(QStringLiteral("personIcon"));
            icon->setAlignment(Qt::AlignCenter);
            icon->setGeometry(rect());
            // The pixmap and the style sheet both have theme colours baked in, so they are made
            // together in the callback that receives the theme.
            ThemeFollower::follow(icon, [icon](const MaterialTheme &theme) {
                icon->setPixmap(AppFonts::icon(QStringLiteral("person_outline"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 64)
                                    .pixmap(64, 64));
                // Half of the 112 px side is a radius of 56 px, which turns the square label into
                // a circle.
                icon->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: %2px; }")
                                        .arg(QColor::fromRgba(theme.scheme.surfaceContainerHighest).name())
                                        .arg(kProfilePhotoSize / 2));
            });
        }
    }
    bool hasPhoto() const { return m_hasPhoto; }

protected:
    // Without a photo there is nothing to open, so the outline ignores clicks; with one, only the
    // left button counts.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (m_hasPhoto && event->button() == Qt::LeftButton)
            m_onOpen();
    }

private:
    bool m_hasPhoto;
    std::function<void()> m_onOpen;
};

// A missing key, a null and a value of another type all come back as an empty string, so a numeric
// id such as 42 reads as empty. A caller that must tell "missing" from "empty" has to look at the
// raw value, as the constructor does for displayName.
QString profileText(const QJsonObject &profile, const char *key)
{
    const QJsonValue value = profile.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

} // namespace

// The type is tested before the value, so nothing is converted: 1 and 1.0 pass, while 2, the text
// "1" and the text "true" do not.
bool DmPublicProfileScreen::flagSet(const QJsonValue &value)
{
    return (value.isBool() && value.toBool()) || (value.isDouble() && value.toDouble() == 1);
}

// The value is first brought to text: a string as it is, a number through QString::number (7 gives
// "7"), anything else through QVariant, where true gives "true" and null an empty text. Three
// known texts then get a label; an unknown one is returned unchanged, so it still shows.
QString DmPublicProfileScreen::activityLabel(const QJsonValue &activity)
{
    const QString value = activity.isString() ? activity.toString()
                          : activity.isDouble() ? QString::number(activity.toDouble())
                                                : activity.toVariant().toString();
    if (value == QLatin1String("accommodation"))
        return QStringLiteral("Accommodation");
    if (value == QLatin1String("marketplace"))
        return QStringLiteral("Marketplace");
    if (value == QLatin1String("services"))
        return QStringLiteral("Services");
    return value;
}

// The order of the appends is the order on the page: student, university, business, then the
// activities as the profile lists them. With isStudent 1, no university, a businessName and the
// activities "services" and "marketplace" the result has four entries, ending in "Services" and
// "Marketplace".
QList<QPair<QString, QString>> DmPublicProfileScreen::facts(const QJsonObject &profile)
{
    QList<QPair<QString, QString>> out;
    if (flagSet(profile.value(QStringLiteral("isStudent"))))
        out.append({QStringLiteral("school"), QStringLiteral("Student")});
    const QJsonValue university = profile.value(QStringLiteral("university"));
    if (university.isString())
        out.append({QStringLiteral("school"), university.toString()});
    const QJsonValue business = profile.value(QStringLiteral("businessName"));
    if (business.isString())
        out.append({QStringLiteral("business"), business.toString()});
    // toArray() gives an empty array when the key is missing or holds something else, so the loop
    // needs no check of its own.
    for (const QJsonValue &activity : profile.value(QStringLiteral("activities")).toArray())
        out.append({QStringLiteral("check_circle"), activityLabel(activity)});
    return out;
}

// Only the type decides on the fallback: a missing or non-string username becomes "User", while an
// empty string is returned empty.
QString DmPublicProfileScreen::handle(const QJsonObject &profile)
{
    const QJsonValue username = profile.value(QStringLiteral("username"));
    return username.isString() ? username.toString() : QStringLiteral("User");
}

DmPublicProfileScreen::DmPublicProfileScreen(std::shared_ptr<SocialApi> api, QJsonObject profile, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_profile(std::move(profile))
{
    setObjectName(QStringLiteral("dmPublicProfileScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The provider's page brings its own content, so the constructor ends here. The name, handle,
    // photo and button pointers then stay null and the fact list stays empty, which is why the
    // text getters below test their pointers.
    if (flagSet(m_profile.value(QStringLiteral("isProvider")))) {
        m_providerPage = new ProviderProfileScreen(m_api, m_profile);
        outer->addWidget(m_providerPage);
        return;
    }

    QVBoxLayout *column = nullptr;
    // The call returns the scroll area to show and sets column to the layout inside it, so nothing
    // can be added to column before this line.
    QScrollArea *body = CentredColumn::scrolling(kProfileMaxWidth, &column);
    auto *scaffold = new AppScaffold(body);
    scaffold->setAppBar(new AppBar(QStringLiteral("Profile")));
    outer->addWidget(scaffold);

    const QString photoUrl = profileText(m_profile, "photoUrl");
    m_photo = new ProfilePhotoCircle(photoUrl, [this] { openPhoto(); });
    column->addWidget(m_photo, 0, Qt::AlignHCenter);

    const QString displayName = profileText(m_profile, "displayName");
    const QJsonValue displayValue = m_profile.value(QStringLiteral("displayName"));
    // The raw value decides, not the text: an empty displayName is shown as it is, and only a
    // missing or non-string one is replaced by the handle. With only the username "user7" the name
    // reads "user7" and the line under it "@user7".
    const QString name = displayValue.isString() ? displayName : handle(m_profile);
    QFont headline = font();
    headline.setPixelSize(24);
    m_name = new VerifiedAccountName(name, accountIsVerified(m_profile), headline, Qt::AlignHCenter);
    m_name->setObjectName(QStringLiteral("profileName"));
    column->addWidget(m_name);
    m_handle = new QLabel(QStringLiteral("@") + handle(m_profile));
    m_handle->setObjectName(QStringLiteral("profileHandle"));
    m_handle->setAlignment(Qt::AlignCenter);
    m_handle->setProperty("textStyle", "muted");
    column->addWidget(m_handle);

    const QString id = profileText(m_profile, "id");
    column->addWidget(new ProfileSocialSummary(m_api, id, true));
    // Without a catalogue no button is made, and catalogueButton() stays null.
    if (hasBusinessCatalogue(m_profile)) {
        m_catalogue = new BusinessCatalogueButton(m_api, m_profile, QStringLiteral("View catalogue"));
        column->addWidget(m_catalogue);
    }

    const QList<QPair<QString, QString>> entries = facts(m_profile);
    for (const auto &[icon, text] : entries) {
        auto *entry = new QWidget;
        entry->setObjectName(QStringLiteral("profileFact"));
        auto *row = new QHBoxLayout(entry);
        row->setContentsMargins(8, 6, 8, 6);
        row->setSpacing(16);
        auto *iconLabel = new QLabel;
        iconLabel->setFixedSize(24, 24);
        // The icon name is captured by value because the callback can run again after the
        // constructor's entries list is gone.
        ThemeFollower::follow(iconLabel, [iconLabel, icon](const MaterialTheme &theme) {
            iconLabel->setPixmap(AppFonts::icon(icon, QColor::fromRgba(theme.scheme.primary), 24).pixmap(24, 24));
        });
        auto *label = new QLabel(text);
        label->setProperty("textStyle", "body");
        label->setWordWrap(true);
        row->addWidget(iconLabel);
        row->addWidget(label, 1);
        // The labels are kept in display order, so factTexts() reads back what is on the page and
        // does not work the facts out again.
        m_factLabels << label;
        column->addWidget(entry);
    }

    // The member is a plain QWidget pointer, so a typed local is kept until the icon and the click
    // signal are set up.
    auto *posts = new QPushButton(QStringLiteral("View posts"));
    posts->setObjectName(QStringLiteral("viewPosts"));
    posts->setProperty("variant", "outlined");
    ThemeFollower::follow(posts, [posts](const MaterialTheme &theme) {
        posts->setIcon(AppFonts::icon(QStringLiteral("grid_view"), QColor::fromRgba(theme.scheme.primary), 18));
    });
    connect(posts, &QPushButton::clicked, this, &DmPublicProfileScreen::openPosts);
    m_viewPosts = posts;
    column->addWidget(posts, 0, Qt::AlignHCenter);
    // The stretch takes the spare height, which keeps a short profile at the top of the page.
    column->addStretch(1);
}

// Empty on a provider's page, where no name view was made.
QString DmPublicProfileScreen::nameText() const
{
    return m_name ? m_name->name() : QString();
}

QString DmPublicProfileScreen::handleText() const
{
    return m_handle ? m_handle->text() : QString();
}

QStringList DmPublicProfileScreen::factTexts() const
{
    QStringList out;
    for (const QLabel *label : m_factLabels)
        out << label->text();
    return out;
}

// Both the URL and the navigator are checked before anything is created, so a call without either
// has no effect.
void DmPublicProfileScreen::openPhoto()
{
    const QString url = profileText(m_profile, "photoUrl");
    Navigator *navigator = Navigator::of(this);
    if (url.isEmpty() || !navigator)
        return;
    // The lambda captures nothing and takes its values as parameters. Parameters are copied into
    // the coroutine's frame, whereas captures would belong to this temporary lambda and be gone
    // after the first suspension.
    startDetached([](Navigator *navigator, QString url) -> QCoro::Task<> {
        co_await navigator->push(new ProfilePhotoScreen(url), QStringLiteral("ProfilePhotoScreen"));
    }(navigator, url));
}

// The navigator is checked before the page is created, since a page made without a parent and
// never pushed would have no owner.
void DmPublicProfileScreen::openPosts()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return;
    auto *page = new UserReelsScreen(m_api, profileText(m_profile, "id"), handle(m_profile));
    startDetached([](Navigator *navigator, QWidget *page) -> QCoro::Task<> {
        co_await navigator->push(page, QStringLiteral("UserReelsScreen"));
    }(navigator, page));
}

} // namespace nestova

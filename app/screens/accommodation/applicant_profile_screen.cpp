#include "app/screens/accommodation/applicant_profile_screen.h"

#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/screens/accommodation/applicant_contact_actions.h"
#include "app/screens/chat/open_direct_message.h"
#include "app/screens/user/profile_photo_screen.h"
#include "app/screens/user/user_reels_screen.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "app/widgets/page_text.h"

namespace nestova {

namespace {

constexpr int kAvatarRadius = 48;

std::optional<QString> optionalText(const QJsonObject &record, const char *key)
{
    const QJsonValue value = record.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

QCoro::Task<> pushAndWait(Navigator *navigator, QWidget *page, QString name)
{
    auto pushing = navigator->push(page, name);
    co_await std::move(pushing);
}

} // namespace

ApplicantProfileScreen::ApplicantProfileScreen(std::shared_ptr<SocialApi> api, QJsonObject application, QWidget *parent)
    : AppScaffold(nullptr, parent), m_api(std::move(api)), m_application(std::move(application))
{
    setObjectName(QStringLiteral("applicantProfileScreen"));
    auto *bar = new AppBar(QStringLiteral("Applicant profile"));
    bar->setCenterTitle(true);
    setAppBar(bar);

    const QString studentId = m_application.value(QLatin1String("studentId")).toString();
    const QString name = m_application.value(QLatin1String("studentName")).toString();
    const std::optional<QString> username = optionalText(m_application, "studentUsername");
    m_photoUrl = optionalText(m_application, "studentPhotoUrl").value_or(QString());

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(8);

    if (!m_photoUrl.isEmpty()) {
        auto *photo = new CachedProfilePhoto(m_photoUrl);
        photo->setCircular(true);
        photo->setFixedSize(2 * kAvatarRadius, 2 * kAvatarRadius);
        photo->setCursor(Qt::PointingHandCursor);
        photo->installEventFilter(this);
        m_avatar = photo;
    } else {
        auto *icon = new QLabel;
        icon->setObjectName(QStringLiteral("applicantNoPhoto"));
        icon->setFixedSize(2 * kAvatarRadius, 2 * kAvatarRadius);
        icon->setAlignment(Qt::AlignCenter);
        ThemeFollower::follow(icon, [icon](const MaterialTheme &theme) {
            icon->setPixmap(AppFonts::icon(QStringLiteral("person"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 48)
                                .pixmap(48, 48));
            icon->setStyleSheet(QStringLiteral("QLabel#applicantNoPhoto { background: %1; border-radius: %2px; }")
                                    .arg(QColor::fromRgba(theme.scheme.surfaceContainerHighest).name())
                                    .arg(kAvatarRadius));
        });
        m_avatar = icon;
    }
    m_avatar->setObjectName(m_avatar->objectName().isEmpty() ? QStringLiteral("applicantPhoto") : m_avatar->objectName());
    column->addWidget(m_avatar, 0, Qt::AlignHCenter);

    auto *nameLabel = plainLabel(name);
    nameLabel->setObjectName(QStringLiteral("applicantName"));
    nameLabel->setTextFormat(Qt::PlainText);
    nameLabel->setProperty("textStyle", "title");
    nameLabel->setAlignment(Qt::AlignHCenter);
    column->addWidget(nameLabel);
    if (username) {
        m_username = plainLabel(QLatin1Char('@') + *username);
        m_username->setObjectName(QStringLiteral("applicantUsername"));
        m_username->setTextFormat(Qt::PlainText);
        m_username->setProperty("textStyle", "muted");
        m_username->setAlignment(Qt::AlignHCenter);
        column->addWidget(m_username);
    }
    column->addSpacing(16);
    const auto withIcon = [](QPushButton *button, const QString &icon, bool filled) {
        ThemeFollower::follow(button, [button, icon, filled](const MaterialTheme &theme) {
            button->setIcon(
                AppFonts::icon(icon, QColor::fromRgba(filled ? theme.scheme.onPrimary : theme.scheme.primary), 18));
        });
    };
    if (username) {
        m_posts = new QPushButton(QStringLiteral("View posts"));
        m_posts->setObjectName(QStringLiteral("applicantPosts"));
        m_posts->setProperty("variant", "outlined");
        withIcon(m_posts, QStringLiteral("grid_on"), false);
        connect(m_posts, &QPushButton::clicked, this, [this, studentId, name = *username] {
            if (Navigator *navigator = Navigator::of(this))
                startDetached(pushAndWait(navigator, new UserReelsScreen(m_api, studentId, name), QStringLiteral("UserReelsScreen")));
        });
        column->addWidget(m_posts);
    }
    m_message = new QPushButton(QStringLiteral("Message student"));
    m_message->setObjectName(QStringLiteral("applicantMessage"));
    m_message->setProperty("variant", "filled");
    withIcon(m_message, QStringLiteral("chat_bubble"), true);
    connect(m_message, &QPushButton::clicked, this, [this, studentId] {
        startDetached(openDirectMessage(this, m_api, studentId));
    });
    column->addWidget(m_message);

    const QString title = m_application.value(QLatin1String("listingTitle")).toString();
    m_contact = new ApplicantContactActions(optionalText(m_application, "studentPhone"),
                                            name.isEmpty() ? QStringLiteral("there") : name,
                                            title.isEmpty() ? QStringLiteral("this place") : title);
    column->addWidget(m_contact);
    column->addStretch(1);
    scroll->setWidget(content);
    setBody(scroll);
}

bool ApplicantProfileScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_avatar && event->type() == QEvent::MouseButtonRelease && !m_photoUrl.isEmpty()) {
        if (Navigator *navigator = Navigator::of(this))
            startDetached(pushAndWait(navigator, new ProfilePhotoScreen(m_photoUrl), QStringLiteral("ProfilePhotoScreen")));
        return true;
    }
    return AppScaffold::eventFilter(watched, event);
}

} // namespace nestova

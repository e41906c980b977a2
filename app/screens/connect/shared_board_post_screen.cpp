/*
 * Shows one board post from its JSON and lets the viewer act on it. The constructor builds the
 * page from the post's fields; the bottom bar has to wait, because it depends on who is looking.
 * The first show starts the request for the viewer's id, and the answer leads to rebuildBottomBar,
 * which adds the message button for a viewer other than the poster. Taps run as detached
 * coroutines. Theme followers set the colours and icons, one for the page and one for the button
 * that is added later.
 */
#include "app/screens/connect/shared_board_post_screen.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/screens/chat/open_direct_message.h"
#include "app/screens/connect/community_board_rows.h"
#include "app/screens/connect/community_board_screen.h"
#include "app/screens/shared/property_photo_screen.h"
#include "app/screens/user/public_user_profile_screen.h"
#include "app/services/communication/social_api.h"
#include "app/utils/listing_marker.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/snack_bar_host.h"
#include "engine/theme/theme_scope.h"
#include "engine/url_launcher.h"
#include "app/widgets/page_text.h"

namespace nestova {

namespace {

// A missing, null or non-string field reads as an empty string, so the callers treat absent and
// empty alike.
QString sharedText(const QJsonObject &post, const char *key)
{
    const QJsonValue value = post.value(QString::fromLatin1(key));
    return value.isString() ? value.toString() : QString();
}

// Keeps the order of the post's photos and drops entries that are empty or not strings. For ["a",
// "", 5, "b"] the result is ["a", "b"], so a position in it can differ from the position in the
// JSON array.
QStringList sharedImages(const QJsonObject &post)
{
    QStringList images;
    for (const QJsonValue &value : post.value(QStringLiteral("images")).toArray())
        if (value.isString() && !value.toString().isEmpty())
            images << value.toString();
    return images;
}

QPushButton *sharedRow(const QString &text, QWidget *parent = nullptr)
{
    auto *button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(22, 22));
    button->setMinimumHeight(52);
    return button;
}

} // namespace

// A null api is replaced by a new SocialApi, so the requests and the screens opened from here have
// one to work with.
SharedBoardPostScreen::SharedBoardPostScreen(std::shared_ptr<SocialApi> api, QJsonObject post, QWidget *parent)
    : QWidget(parent), m_api(api ? std::move(api) : std::make_shared<SocialApi>()), m_post(std::move(post))
{
    setObjectName(QStringLiteral("SharedBoardPostScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scaffold = new AppScaffold;
    m_appBar = new AppBar(titleFor(m_post));
    m_scaffold->setAppBar(m_appBar);
    outer->addWidget(m_scaffold);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);
    scroll->setWidget(body);
    m_scaffold->setBody(scroll);

    // Without a usable photo no pager is made, and m_pager stays null.
    const QStringList images = sharedImages(m_post);
    if (!images.isEmpty()) {
        auto *broken = new QLabel;
        broken->setAlignment(Qt::AlignCenter);
        // The theme follower below finds this label under the pager by its name and gives it the
        // icon.
        broken->setObjectName(QStringLiteral("brokenImage"));
        m_pager = new BoardPhotoPager(broken);
        m_pager->setFixedHeight(kPhotoHeight);
        m_pager->setImages(images);
        connect(m_pager, &BoardPhotoPager::tapped, this, [this](int index) { startDetached(openPhotos(index)); });
        column->addWidget(m_pager);
        column->addSpacing(20);
    }
    m_title = plainLabel(sharedText(m_post, "title"));
    m_title->setWordWrap(true);
    QFont heading = m_title->font();
    heading.setPixelSize(22);
    heading.setBold(true);
    m_title->setFont(heading);
    column->addWidget(m_title);
    column->addSpacing(12);
    auto *description = plainLabel(sharedText(m_post, "description"));
    description->setWordWrap(true);
    description->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(description);
    column->addSpacing(16);
    // Placed in the column before they are hidden or shown, so that neither ever opens a window.
    m_budget = new QLabel(budgetText(m_post), body);
    column->addWidget(m_budget);
    // budgetText is empty unless the budget is a number, and the row is then hidden.
    m_budget->setVisible(!m_budget->text().isEmpty());
    m_resolved = new QLabel(QStringLiteral("This post has been resolved."), body);
    column->addWidget(m_resolved);
    m_resolved->setVisible(sharedText(m_post, "status") == QLatin1String("resolved"));
    column->addSpacing(8);
    // A post without a username shows "@User".
    const QString username = sharedText(m_post, "username");
    m_poster = sharedRow(QLatin1Char('@') + (username.isEmpty() ? QStringLiteral("User") : username));
    connect(m_poster, &QPushButton::clicked, this, [this] { startDetached(openProfile()); });
    // The chevron lies on top of the button and is transparent to the mouse, so a click there
    // lands on the button itself.
    auto *chevron = new QLabel(m_poster);
    chevron->setObjectName(QStringLiteral("posterChevron"));
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *posterLayout = new QHBoxLayout(m_poster);
    posterLayout->setContentsMargins(0, 0, 0, 0);
    posterLayout->addStretch(1);
    posterLayout->addWidget(chevron);
    column->addWidget(m_poster);
    // A number of nothing but spaces trims to an empty string and gets no row, which leaves
    // m_phone null.
    const QString phone = sharedText(m_post, "contactPhone").trimmed();
    if (!phone.isEmpty()) {
        m_phone = sharedRow(phone + QStringLiteral("\nCall poster"));
        connect(m_phone, &QPushButton::clicked, this, [this] { startDetached(call()); });
        column->addWidget(m_phone);
    }
    column->addStretch(1);

    // The label for broken photos is looked up once, when the follower is set up. m_phone and
    // m_message are read again on each call, because the message button is created after this
    // point, if at all.
    ThemeFollower::follow(this, [this, broken = m_pager ? m_pager->findChild<QLabel *>(QStringLiteral("brokenImage")) : nullptr](
                                    const MaterialTheme &theme) {
        const QColor onSurface = QColor::fromRgba(theme.scheme.onSurface);
        const QColor variant = QColor::fromRgba(theme.scheme.onSurfaceVariant);
        const QColor primary = QColor::fromRgba(theme.scheme.primary);
        const QString rowStyle = QStringLiteral("QPushButton { text-align: left; background: transparent; color: %1; "
                                                "border: none; padding: 4px 0; }")
                                     .arg(onSurface.name());
        m_poster->setStyleSheet(rowStyle);
        m_poster->setIcon(AppFonts::icon(QStringLiteral("person"), variant, 22));
        if (auto *chevron = m_poster->findChild<QLabel *>(QStringLiteral("posterChevron")))
            chevron->setPixmap(AppFonts::icon(QStringLiteral("chevron_right"), variant, 22).pixmap(22, 22));
        if (m_phone) {
            m_phone->setStyleSheet(rowStyle);
            m_phone->setIcon(AppFonts::icon(QStringLiteral("phone"), primary, 22));
        }
        m_budget->setStyleSheet(QStringLiteral("QLabel { color: %1; font-weight: 600; padding: 4px 0; }").arg(onSurface.name()));
        m_resolved->setStyleSheet(QStringLiteral("QLabel { color: %1; padding: 4px 0; }").arg(variant.name()));
        if (broken)
            broken->setPixmap(AppFonts::icon(QStringLiteral("broken_image"), variant, 40).pixmap(40, 40));
        if (m_message) {
            m_message->setIcon(AppFonts::icon(QStringLiteral("chat_bubble_outline"), QColor::fromRgba(theme.scheme.onPrimary), 18));
            m_message->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; "
                                                    "border-radius: 22px; font-weight: 600; }")
                                         .arg(primary.name(), QColor::fromRgba(theme.scheme.onPrimary).name()));
        }
    });
}

SharedBoardPostScreen::~SharedBoardPostScreen() = default;

// Any kind other than "request" and "lost", a missing one included, reads as a found item.
QString SharedBoardPostScreen::titleFor(const QJsonObject &post)
{
    const QString kind = sharedText(post, "kind");
    if (kind == QLatin1String("request"))
        return QStringLiteral("Request");
    if (kind == QLatin1String("lost"))
        return QStringLiteral("Lost item");
    return QStringLiteral("Found item");
}

QString SharedBoardPostScreen::budgetText(const QJsonObject &post)
{
    // Only a JSON number counts: a budget of 0 still gets its line, while the string "50" gives
    // none.
    const QJsonValue budget = post.value(QStringLiteral("budget"));
    if (!budget.isDouble())
        return {};
    return QStringLiteral("Budget: USD ") + CommunityBoardScreen::plainNumber(budget.toDouble());
}

// A widget can be shown many times. The flag is set before the request starts and is never
// cleared, so the id is asked for once per screen, and a later show does not repeat a failed
// request.
void SharedBoardPostScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_meAsked) {
        m_meAsked = true;
        startDetached(fetchMe());
    }
}

QCoro::Task<> SharedBoardPostScreen::fetchMe()
{
    // The screen can be closed while the request is out. The local shared pointer keeps the api
    // alive until the answer, and self tells whether the members may still be touched.
    QPointer self(this);
    std::shared_ptr<SocialApi> api = m_api;
    try {
        const QJsonObject user = co_await api->api().currentUser();
        if (!self)
            co_return;
        // The id may come as a string or as a number. A number is written without decimals or
        // exponent, so that 1234567 becomes "1234567" and can be compared with the post's userId
        // text. With any other type m_me stays unset and no bar appears.
        const QJsonValue id = user.value(QStringLiteral("id"));
        if (id.isString())
            m_me = id.toString();
        else if (id.isDouble())
            m_me = QString::number(id.toDouble(), 'f', 0);
    } catch (const std::exception &failure) {
        // A failure costs the viewer no more than the message button: it is logged, the rest of
        // the page stays, and viewerSettled is still emitted so that a listener does not wait for
        // ever.
        qCWarning(lcUi) << "shared board post: own id not loaded:" << failure.what();
        if (self)
            emit viewerSettled();
        co_return;
    }
    // The bar is built before the signal goes out, so a listener finds messageButton() in its
    // settled state.
    rebuildBottomBar();
    emit viewerSettled();
}

// Does nothing while the viewer is unknown, when the viewer is the poster, or when the button
// already exists, so a repeated call cannot add a second bar.
void SharedBoardPostScreen::rebuildBottomBar()
{
    if (!m_me || *m_me == sharedText(m_post, "userId") || m_message)
        return;
    auto *bar = new QWidget;
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 16, 16, 16);
    m_message = new QPushButton(QStringLiteral("Message in app"));
    m_message->setMinimumHeight(44);
    m_message->setCursor(Qt::PointingHandCursor);
    m_message->setIconSize(QSize(18, 18));
    connect(m_message, &QPushButton::clicked, this, [this] { startDetached(message()); });
    row->addWidget(m_message);
    m_scaffold->setBottomNavigationBar(bar);
    // The follower restyles the new button.
    ThemeFollower::follow(m_message, [this](const MaterialTheme &theme) {
        m_message->setIcon(AppFonts::icon(QStringLiteral("chat_bubble_outline"), QColor::fromRgba(theme.scheme.onPrimary), 18));
        m_message->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; "
                                                "border-radius: 22px; font-weight: 600; }")
                                     .arg(QColor::fromRgba(theme.scheme.primary).name(),
                                          QColor::fromRgba(theme.scheme.onPrimary).name()));
    });
}

// An openUrl that returns false and one that throws end the same way: opened stays false and the
// snack bar tells the user. The bar needs this widget, so it is left out when the screen was
// closed meanwhile.
QCoro::Task<> SharedBoardPostScreen::call()
{
    QPointer self(this);
    const QUrl link = CommunityBoardScreen::telLink(sharedText(m_post, "contactPhone").trimmed());
    bool opened = false;
    try {
        opened = co_await platform<UrlLauncher>().openUrl(link);
    } catch (const std::exception &failure) {
        qCWarning(lcUi) << "shared board post: phone link not opened:" << failure.what();
    }
    if (self && !opened)
        showSnackBar(this, SnackBar{kCallFailedText, std::chrono::milliseconds(4000)});
}

// The marker is made from the post's id, and the enquiry text from its title and kind, so the
// conversation can be tied to this post.
QCoro::Task<> SharedBoardPostScreen::message()
{
    co_await openDirectMessage(this, m_api, sharedText(m_post, "userId"),
                               listingMarker(QStringLiteral("board"), sharedText(m_post, "id")),
                               listingEnquiryText(QStringLiteral("board"), sharedText(m_post, "title"), false,
                                                  sharedText(m_post, "kind")));
}

QCoro::Task<> SharedBoardPostScreen::openProfile()
{
    // The profile screen is built after this test, so that none is created without a navigator to
    // take it.
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    co_await navigator->push(new PublicUserProfileScreen(m_api, sharedText(m_post, "userId")),
                             QStringLiteral("PublicUserProfileScreen"));
}

// Filters the photos with sharedImages again. m_post is not changed after construction, so the
// list equals the one the pager was given and the tapped index fits it.
QCoro::Task<> SharedBoardPostScreen::openPhotos(int index)
{
    co_await PropertyPhotoScreen::open(this, sharedImages(m_post), index);
}

} // namespace nestova

/*
 * Shows a group invitation as a page with one centred card, from which the viewer can join, sign
 * in or try again. The constructor builds the fixed frame and starts load(), which fetches the
 * preview and records the outcome in m_preview, m_signIn or m_error. rebuild() then makes the
 * card's content anew from those fields and from m_joining, and connects the button to the action
 * that fits. Loading, theme changes and the start or end of a join all lead back to rebuild(), so
 * the fields must be set before it is called.
 */
#include "app/screens/connect/group_join_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/screens/chat/conversation_screen.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/communication/social_api.h"
#include "app/utils/failure_details.h"
#include "app/utils/url_path.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/button_loading_indicator.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "app/utils/whole_number.h"

namespace nestova {

namespace {

// Also gives the corner radius of the icon: half of 96 is 48, which turns the square into a
// circle.
constexpr int kJoinPictureSize = 96;

// Tells whether the server refused for want of a sign-in: status 401 gives true, while 403 or any
// other kind of exception gives false. The exception has to be rethrown to learn its type, so the
// pointer must not be null; load() calls this only when there is a failure.
bool joinUnauthorised(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AccommodationException &refused) {
        return refused.statusCode() == 401;
    } catch (...) {
        return false;
    }
}

} // namespace

GroupJoinScreen::GroupJoinScreen(QString inviteToken, std::shared_ptr<SocialApi> api, QWidget *parent)
    : QWidget(parent), m_inviteToken(std::move(inviteToken)), m_api(std::move(api))
{
    setObjectName(QStringLiteral("groupJoinScreen"));
    if (!m_api) {
        m_api = std::make_shared<SocialApi>();
        // Remembered for the destructor, which closes only a service made here. One passed in may
        // still be in use by its other holders.
        m_ownsApi = true;
    }
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scaffold = new AppScaffold;
    auto *bar = new AppBar(QStringLiteral("Group invitation"));
    bar->setCenterTitle(true);
    scaffold->setAppBar(bar);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *page = new QWidget;
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(24, 32, 24, 32);
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("groupJoinCard"));
    card->setMaximumWidth(kMaxWidth);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(24, 24, 24, 24);
    m_base = new ScreenBase;
    m_base->setObjectName(QStringLiteral("groupJoinBody"));
    m_base->setSkeleton(SkeletonLayout::profile, 1);
    m_base->setLoader([this] { return load(); });
    cardLayout->addWidget(m_base);
    m_joining = new BusyAction(this);
    // Covers failures of the join only. A failed preview is shown in the card itself, through
    // m_error or m_signIn.
    m_joining->reportFailures(this, [](std::exception_ptr failure) { return chatFailureDetails(failure); });
    connect(m_joining, &BusyAction::runningChanged, this, [this] { rebuild(); });
    centre->addStretch(1);
    // With stretch 1000 against 1 on either side, the card takes nearly the whole width until it
    // reaches kMaxWidth; the side stretches then share the rest equally and keep it centred.
    centre->addWidget(card, 1000, Qt::AlignTop);
    centre->addStretch(1);
    scroll->setWidget(page);
    scaffold->setBody(scroll);
    outer->addWidget(scaffold);
    // The colours are written into the style sheet and the icons, so a new theme needs both set
    // again. The selector names the card, which keeps its border and background off the widgets
    // inside it.
    ThemeFollower::follow(this, [this, card](const MaterialTheme &theme) {
        card->setStyleSheet(QStringLiteral("QFrame#groupJoinCard { background: %1; border: 1px solid %2; border-radius: 20px; }")
                                .arg(QColor::fromRgba(theme.scheme.surfaceContainerLow).name(),
                                     QColor::fromRgba(theme.scheme.outlineVariant).name()));
        rebuild();
    });
    rebuild();
    startDetached(load());
}

GroupJoinScreen::~GroupJoinScreen()
{
    if (m_ownsApi)
        m_api->api().close();
}

bool GroupJoinScreen::loading() const
{
    return m_base->state() == ScreenBase::State::loading;
}

bool GroupJoinScreen::joining() const
{
    return m_joining->isRunning();
}

QCoro::Task<> GroupJoinScreen::load()
{
    // Clears the last outcome first, so that at most one of m_error and m_signIn is set
    // afterwards. An earlier m_preview stays until a load succeeds.
    m_error.reset();
    m_signIn = false;
    m_base->showLoading();
    // While loading, this only clears m_button and announces the change.
    rebuild();
    QPointer self(this);
    auto pending = m_base->guard(fetchPreview());
    LoadAnswer<std::optional<QJsonObject>> answer = co_await std::move(pending);
    // The page may have been deleted during the request, so no member is touched before the check
    // below. An answer that is no longer current is dropped and leaves the fields alone.
    rethrowIfCancelled(answer.failure);
    if (!self || !answer.current)
        co_return;
    if (answer.failure) {
        if (joinUnauthorised(answer.failure))
            m_signIn = true;
        else
            m_error = chatFailureDetails(answer.failure);
    } else {
        // The value is itself an optional: a reply without a group stores an empty preview, and
        // the page still offers to join under its fallback headline.
        m_preview = std::move(*answer.value);
    }
    // Leaves the placeholder; rebuild() puts the new content in.
    m_base->showContent(m_base->content());
    rebuild();
}

QCoro::Task<std::optional<QJsonObject>> GroupJoinScreen::fetchPreview()
{
    const std::shared_ptr<SocialApi> api = m_api;
    const QString path = idPath(QStringLiteral("/social/groups/invites"), m_inviteToken);
    // Runs before the preview request; if it throws, the request is not sent and load() receives
    // the failure.
    co_await api->api().currentUser();
    const QJsonObject reply = co_await api->api().request(QStringLiteral("GET"), path);
    const QJsonValue group = reply.value(QStringLiteral("group"));
    if (group.isObject())
        co_return group.toObject();
    co_return std::nullopt;
}

QCoro::Task<> GroupJoinScreen::join()
{
    auto running = m_joining->run([this] { return sendJoin(); });
    co_await std::move(running);
}

QCoro::Task<> GroupJoinScreen::sendJoin()
{
    QPointer self(this);
    const std::shared_ptr<SocialApi> api = m_api;
    const QJsonObject body{{QStringLiteral("token"), m_inviteToken}};
    const QJsonObject reply =
        co_await api->api().request(QStringLiteral("POST"), QStringLiteral("/social/groups/join"), RequestOptions().withBody(body));
    // The route is awaited here, so the join counts as running until the conversation's route
    // ends. No member is read after that wait, during which the page may go away.
    if (self)
        if (Navigator *navigator = Navigator::of(this))
            co_await navigator->push(
                new ConversationScreen(api, std::make_shared<QJsonObject>(reply.value(QStringLiteral("group")).toObject())),
                QStringLiteral("ConversationScreen"));
}

QCoro::Task<> GroupJoinScreen::signIn()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    QPointer self(this);
    co_await navigator->pushNamed(QStringLiteral("/login"));
    // Reloads whatever the login page returned. If the viewer is still signed out, another 401
    // brings the sign-in button back.
    if (self && Navigator::isShown(self))
        co_await load();
}

QString GroupJoinScreen::headline() const
{
    if (m_error)
        return QStringLiteral("Invitation unavailable");
    if (m_signIn)
        return QStringLiteral("You’re invited");
    const QJsonValue name = m_preview ? m_preview->value(QStringLiteral("name")) : QJsonValue();
    return name.isString() && !name.toString().isEmpty() ? name.toString() : QStringLiteral("Group invitation");
}

QString GroupJoinScreen::bodyText() const
{
    if (m_signIn)
        return QStringLiteral("Sign in to view this invitation and join the group.");
    if (m_error)
        return *m_error;
    const QJsonValue count = m_preview ? m_preview->value(QStringLiteral("memberCount")) : QJsonValue();
    // A count of 12 gives "12 members · Nestova group".
    if (count.isDouble())
        return QString::number(wholeNumber<qint64>(count.toDouble())) + QStringLiteral(" members · Nestova group");
    return QStringLiteral("Nestova group");
}

QString GroupJoinScreen::buttonText() const
{
    // Asked first, in the same order as the branches in rebuild(), so that the text always matches
    // what a press does.
    if (m_joining->isRunning())
        return QStringLiteral("Joining…");
    if (m_signIn)
        return QStringLiteral("Sign in");
    if (m_error)
        return QStringLiteral("Try again");
    return QStringLiteral("Join group");
}

void GroupJoinScreen::rebuild()
{
    // The old button goes with the content being replaced, so the pointer is dropped first and
    // stays null while loading.
    m_button = nullptr;
    if (loading()) {
        Q_EMIT changed();
        return;
    }
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const ColorScheme &scheme = ThemeScope::of(this).scheme;
    auto *icon = new QLabel;
    icon->setObjectName(QStringLiteral("groupJoinIcon"));
    icon->setFixedSize(kJoinPictureSize, kJoinPictureSize);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(AppFonts::icon(QStringLiteral("groups"), QColor::fromRgba(scheme.onPrimaryContainer), 48).pixmap(48, 48));
    icon->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                            .arg(QColor::fromRgba(scheme.primaryContainer).name())
                            .arg(kJoinPictureSize / 2));
    QWidget *picture = icon;
    const QJsonValue photo = m_preview ? m_preview->value(QStringLiteral("photoUrl")) : QJsonValue();
    // With a photo, the photo widget goes into the column and the icon is handed to it; otherwise
    // the icon itself is shown. An empty address counts as no photo.
    if (photo.isString() && !photo.toString().isEmpty()) {
        auto *cached = new CachedProfilePhoto(photo.toString(), CachedProfilePhoto::Fit::Cover, icon);
        cached->setObjectName(QStringLiteral("groupJoinPhoto"));
        cached->setFixedSize(kJoinPictureSize, kJoinPictureSize);
        cached->setCircular(true);
        picture = cached;
    }
    column->addWidget(picture, 0, Qt::AlignHCenter);
    auto *headlineLabel = new QLabel(headline());
    headlineLabel->setObjectName(QStringLiteral("groupJoinHeadline"));
    // The group's name comes from the server; plain text keeps any markup in it from being
    // interpreted.
    headlineLabel->setTextFormat(Qt::PlainText);
    headlineLabel->setAlignment(Qt::AlignCenter);
    headlineLabel->setWordWrap(true);
    headlineLabel->setProperty("textStyle", "headline");
    column->addWidget(headlineLabel);
    auto *body = new QLabel(bodyText());
    body->setObjectName(QStringLiteral("groupJoinBody"));
    body->setTextFormat(Qt::PlainText);
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    body->setProperty("textStyle", "muted");
    column->addWidget(body);

    auto *button = new QPushButton(buttonText());
    button->setObjectName(QStringLiteral("groupJoinButton"));
    button->setProperty("variant", "filled");
    // At least 52 pixels high, above the theme's button height.
    button->setStyleSheet(QStringLiteral("QPushButton { min-height: 52px; }"));
    const QColor onPrimary = QColor::fromRgba(scheme.onPrimary);
    // Each rebuild makes a new button, so each one has to be registered again.
    m_joining->addControl(button);
    // No click is connected in this branch, so pressing the button during a join starts nothing.
    // The layout puts the indicator at the left edge, beside the button's own text.
    if (m_joining->isRunning()) {
        auto *row = new QHBoxLayout(button);
        row->setContentsMargins(16, 0, 16, 0);
        row->addWidget(new ButtonLoadingIndicator(QStringLiteral("Loading")), 0, Qt::AlignLeft | Qt::AlignVCenter);
        row->addStretch(1);
    } else if (m_signIn) {
        button->setIcon(AppFonts::icon(QStringLiteral("login"), onPrimary, 20));
        connect(button, &QPushButton::clicked, this, [this] { startDetached(signIn()); });
    } else if (m_error) {
        button->setIcon(AppFonts::icon(QStringLiteral("refresh"), onPrimary, 20));
        connect(button, &QPushButton::clicked, this, [this] { startDetached(load()); });
    } else {
        button->setIcon(AppFonts::icon(QStringLiteral("group_add"), onPrimary, 20));
        connect(button, &QPushButton::clicked, this, [this] { startDetached(join()); });
    }
    column->addWidget(button);
    m_button = button;
    m_base->showContent(content);
    // Sent last, so that listeners find the new button and content in place.
    Q_EMIT changed();
}

} // namespace nestova

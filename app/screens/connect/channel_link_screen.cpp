/*
 * Checks the session and shows one of three views: a placeholder, a prompt with one button, or the
 * channel's preview. readSession() turns the server's answer into `m_state`, and rebuild() turns
 * `m_state` into visible widgets and emits changed(). The constructor builds the widgets first and
 * then starts the first check; the button starts later ones, by way of the login page when signed
 * out.
 */
#include "app/screens/connect/channel_link_screen.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/screens/connect/shared_channel_preview.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/communication/social_api.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"

namespace nestova {

ChannelLinkScreen::ChannelLinkScreen(QString channelId, QWidget *parent) : QWidget(parent), m_channelId(std::move(channelId))
{
    setObjectName(QStringLiteral("channelLinkScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *page = new QWidget;
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(24, 24, 24, 24);
    auto *column = new QWidget;
    column->setMaximumWidth(kMaxWidth);
    auto *outerColumn = new QVBoxLayout(column);
    outerColumn->setContentsMargins(0, 0, 0, 0);
    m_base = new ScreenBase;
    m_base->setObjectName(QStringLiteral("channelLinkBody"));
    m_base->setSkeleton(SkeletonLayout::profile, 1);
    m_base->setLoader([this] { return readSession(); });
    outerColumn->addStretch(1);
    outerColumn->addWidget(m_base);
    outerColumn->addStretch(1);
    auto *shown = new QWidget;
    m_column = new QVBoxLayout(shown);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(16);
    centre->addStretch(1);
    centre->addWidget(column, 4);
    centre->addStretch(1);
    scroll->setWidget(page);

    m_prompt = new QWidget;
    auto *prompt = new QVBoxLayout(m_prompt);
    prompt->setSpacing(12);
    auto *icon = new QLabel;
    icon->setAlignment(Qt::AlignCenter);
    ThemeFollower::follow(icon, [icon](const MaterialTheme &theme) {
        icon->setPixmap(AppFonts::icon(QStringLiteral("campaign"), QColor::fromRgba(theme.scheme.primary), 64).pixmap(64, 64));
    });
    m_message = new QLabel;
    m_message->setObjectName(QStringLiteral("channelLinkMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_action = new QPushButton;
    m_action->setObjectName(QStringLiteral("channelLinkAction"));
    m_action->setProperty("variant", "filled");
    // One button serves both prompts, so the state is read at the click and not when the
    // connection is made.
    connect(m_action, &QPushButton::clicked, this, [this] {
        if (m_state == SessionState::signedOut)
            startDetached(signIn());
        else
            startDetached(readSession());
    });
    prompt->addWidget(icon);
    prompt->addWidget(m_message);
    prompt->addWidget(m_action, 0, Qt::AlignHCenter);
    m_column->addWidget(m_prompt);
    // Hands the content over before the first rebuild(), which covers it with the placeholder;
    // later calls fetch it again through content().
    m_base->showContent(shown);

    auto *scaffold = new AppScaffold(scroll);
    auto *bar = new AppBar(QStringLiteral("Channel"));
    bar->setCenterTitle(true);
    scaffold->setAppBar(bar);
    outer->addWidget(scaffold);
    rebuild();
    startDetached(readSession());
}

ChannelLinkScreen::~ChannelLinkScreen()
{
    if (m_api)
        m_api->api().close();
}

// Creates the client on first use and returns the same one from then on.
const std::shared_ptr<SocialApi> &ChannelLinkScreen::api()
{
    if (!m_api)
        m_api = std::make_shared<SocialApi>();
    return m_api;
}

QCoro::Task<> ChannelLinkScreen::readSession()
{
    m_state = SessionState::checking;
    rebuild();
    QPointer self(this);
    // This copy keeps the client alive across the wait, even if the screen is destroyed meanwhile.
    std::shared_ptr<SocialApi> social = api();
    auto pending = m_base->guard(social->api().currentUser());
    const LoadAnswer<QJsonObject> answer = co_await std::move(pending);
    // A cancellation must leave here first, or the code below would count it as a failed load.
    rethrowIfCancelled(answer.failure);
    // Members may be touched only after this check. An answer that is not current is dropped and
    // leaves `m_state` alone.
    if (!self || !answer.current)
        co_return;
    SessionState result = SessionState::signedIn;
    if (answer.failure) {
        // Failure is the default and only a 401 changes it: a 401 gives signedOut, while a 500 or
        // any other exception type stays failed.
        result = SessionState::failed;
        try {
            std::rethrow_exception(answer.failure);
        } catch (const AccommodationException &error) {
            if (error.statusCode() == 401)
                result = SessionState::signedOut;
        } catch (...) {
        }
    }
    m_state = result;
    rebuild();
}

QCoro::Task<> ChannelLinkScreen::signIn()
{
    QPointer self(this);
    // Waits for the login route to finish, then checks again whatever its outcome, so a user who
    // backed out sees the sign-in prompt once more. Without a navigator the check runs directly.
    if (Navigator *navigator = Navigator::of(this))
        co_await navigator->pushNamed(QStringLiteral("/login"));
    if (self)
        co_await readSession();
}

void ChannelLinkScreen::rebuild()
{
    if (m_state == SessionState::checking)
        m_base->showLoading();
    else
        m_base->showContent(m_base->content());
    m_prompt->setVisible(m_state == SessionState::signedOut || m_state == SessionState::failed);
    if (m_state == SessionState::signedOut) {
        m_message->setText(QStringLiteral("Sign in to view this channel."));
        m_action->setText(QStringLiteral("Sign in"));
    } else if (m_state == SessionState::failed) {
        m_message->setText(QStringLiteral("Could not load this channel."));
        m_action->setText(QStringLiteral("Try again"));
    }
    // The preview is made at the first signed-in answer and kept; later states only hide or show
    // it.
    if (m_state == SessionState::signedIn && !m_preview) {
        m_preview = new SharedChannelPreview(api(), true, m_channelId);
        m_column->addWidget(m_preview);
    }
    if (m_preview)
        m_preview->setVisible(m_state == SessionState::signedIn);
    // Emitted last, so listeners see widgets that already match the state.
    Q_EMIT changed();
}

QWidget *ChannelLinkScreen::skeleton() const
{
    return m_base->state() == ScreenBase::State::loading ? m_base->skeleton() : nullptr;
}

} // namespace nestova

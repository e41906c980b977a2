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
#include "app/widgets/loading_skeleton.h"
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
    m_column = new QVBoxLayout(column);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(16);
    centre->addStretch(1);
    centre->addWidget(column, 4);
    centre->addStretch(1);
    scroll->setWidget(page);

    m_skeleton = new LoadingSkeleton(SkeletonLayout::profile, 1);
    m_column->addStretch(1);
    m_column->addWidget(m_skeleton);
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
    m_column->addStretch(1);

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

const std::shared_ptr<SocialApi> &ChannelLinkScreen::api()
{
    if (!m_api)
        m_api = std::make_shared<SocialApi>();
    return m_api;
}

QCoro::Task<> ChannelLinkScreen::readSession()
{
    const quint64 check = ++m_check;
    m_state = SessionState::checking;
    rebuild();
    QPointer self(this);
    std::shared_ptr<SocialApi> social = api();
    SessionState result = SessionState::signedIn;
    try {
        co_await social->api().currentUser();
    } catch (const AccommodationException &error) {
        result = error.statusCode() == 401 ? SessionState::signedOut : SessionState::failed;
    } catch (...) {
        rethrowIfCancelled(std::current_exception());
        result = SessionState::failed;
    }
    if (!self || check != m_check)
        co_return;
    m_state = result;
    rebuild();
}

QCoro::Task<> ChannelLinkScreen::signIn()
{
    QPointer self(this);
    if (Navigator *navigator = Navigator::of(this))
        co_await navigator->pushNamed(QStringLiteral("/login"));
    if (self)
        co_await readSession();
}

void ChannelLinkScreen::rebuild()
{
    m_skeleton->setVisible(m_state == SessionState::checking);
    m_prompt->setVisible(m_state == SessionState::signedOut || m_state == SessionState::failed);
    if (m_state == SessionState::signedOut) {
        m_message->setText(QStringLiteral("Sign in to view this channel."));
        m_action->setText(QStringLiteral("Sign in"));
    } else if (m_state == SessionState::failed) {
        m_message->setText(QStringLiteral("Could not load this channel."));
        m_action->setText(QStringLiteral("Try again"));
    }
    if (m_state == SessionState::signedIn && !m_preview) {
        m_preview = new SharedChannelPreview(api(), true, m_channelId);
        m_column->insertWidget(m_column->count() - 1, m_preview);
    }
    if (m_preview)
        m_preview->setVisible(m_state == SessionState::signedIn);
    Q_EMIT changed();
}

} // namespace nestova

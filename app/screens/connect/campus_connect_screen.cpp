#include "app/screens/connect/campus_connect_screen.h"

#include <QLoggingCategory>
#include <QMenu>
#include <QToolButton>

#include "app/screens/chat/messages_screen.h"
#include "app/screens/connect/campus_channel_screen.h"
#include "app/services/communication/social_api.h"
#include "app/services/communication/social_live.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"

namespace nestova {

CampusConnectScreen::CampusConnectScreen(QWidget *parent)
    : AppScaffold(nullptr, parent), m_social(std::make_shared<SocialApi>()), m_api(m_social),
      m_messages(new MessagesScreen(std::make_shared<SocialApi>(), true))
{
    setObjectName(QStringLiteral("campusConnectScreen"));
    auto *bar = new AppBar(QStringLiteral("Connect"));
    // The followed channels open from a menu of the bar, so that the inbox keeps its place.
    auto *button = new QToolButton;
    button->setObjectName(QStringLiteral("followedChannels"));
    button->setText(QStringLiteral("Channels"));
    button->setToolTip(QStringLiteral("Channels"));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setAutoRaise(true);
    ThemeFollower::follow(button, [button](const MaterialTheme &theme) {
        button->setIcon(AppFonts::icon(QStringLiteral("campaign"), QColor::fromRgba(theme.scheme.onSurface), 22));
    });
    m_menu = new QMenu(button);
    m_menu->setObjectName(QStringLiteral("followedChannelsMenu"));
    button->setMenu(m_menu);
    button->hide();
    bar->addActionWidget(button);
    m_strip = button;
    setAppBar(bar);
    setBody(m_messages);

    // Following or leaving a channel elsewhere shows here at the next channel event.
    connect(&SocialLive::shared(), &SocialLive::changed, this, [this, seen = SocialLive::shared().channelRevision()]() mutable {
        if (SocialLive::shared().channelRevision() == seen)
            return;
        seen = SocialLive::shared().channelRevision();
        startDetached(loadChannels());
    });
    startDetached(loadChannels());
}

CampusConnectScreen::~CampusConnectScreen()
{
    m_social->api().close();
}

QCoro::Task<> CampusConnectScreen::loadChannels()
{
    const quint64 generation = ++m_generation;
    QPointer self(this);
    CampusApi api = m_api;
    QJsonArray channels;
    try {
        std::optional<QString> cursor;
        do {
            const QJsonObject page = co_await api.channels(cursor, true);
            if (!self)
                co_return;
            for (const QJsonValue &item : page.value(QStringLiteral("items")).toArray())
                channels.append(item);
            const QJsonValue next = page.value(QStringLiteral("nextCursor"));
            cursor = next.isString() ? std::optional<QString>(next.toString()) : std::nullopt;
        } while (cursor && channels.size() < 50);
    } catch (...) {
        rethrowIfCancelled(std::current_exception());
        qCDebug(lcUi) << "Connect: the followed channels could not be read";
        co_return;
    }
    if (!self || generation != m_generation)
        co_return;
    m_channels = channels;
    showChannels();
}

void CampusConnectScreen::showChannels()
{
    m_menu->clear();
    for (const QJsonValue &value : std::as_const(m_channels)) {
        const QJsonObject channel = value.toObject();
        QAction *action = m_menu->addAction(channel.value(QStringLiteral("name")).toString());
        action->setObjectName(QStringLiteral("channel-") + channel.value(QStringLiteral("id")).toString());
        connect(action, &QAction::triggered, this, [this, channel] { openChannel(channel); });
    }
    m_strip->setVisible(!m_channels.isEmpty());
}

void CampusConnectScreen::openChannel(const QJsonObject &channel)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return;
    auto *screen = new CampusChannelScreen(m_api, channel, channel.value(QStringLiteral("isAdmin")) == QJsonValue(true));
    startDetached([](QCoro::Task<QVariant> pushing) -> QCoro::Task<> { co_await std::move(pushing); }(
        navigator->push(screen, QStringLiteral("CampusChannelScreen"))));
}

} // namespace nestova

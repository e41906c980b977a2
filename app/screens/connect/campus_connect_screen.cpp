#include "app/screens/connect/campus_connect_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/screens/chat/messages_screen.h"
#include "app/screens/connect/campus_channel_screen.h"
#include "app/services/communication/social_api.h"
#include "app/services/communication/social_live.h"
#include "engine/app_bar.h"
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
    setAppBar(new AppBar(QStringLiteral("Connect")));
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_strip = new QWidget;
    m_strip->setObjectName(QStringLiteral("followedChannels"));
    auto *stripLayout = new QHBoxLayout(m_strip);
    stripLayout->setContentsMargins(16, 4, 16, 8);
    stripLayout->setSpacing(8);
    auto *label = new QLabel(QStringLiteral("Channels"));
    label->setProperty("textStyle", "muted");
    stripLayout->addWidget(label);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedHeight(48);
    auto *chips = new QWidget;
    m_chips = new QHBoxLayout(chips);
    m_chips->setContentsMargins(0, 0, 0, 0);
    m_chips->setSpacing(8);
    m_chips->addStretch(1);
    scroll->setWidget(chips);
    stripLayout->addWidget(scroll, 1);
    m_strip->hide();
    column->addWidget(m_strip);
    column->addWidget(m_messages, 1);
    setBody(body);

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
    while (m_chips->count() > 1) {
        QLayoutItem *item = m_chips->takeAt(0);
        delete item->widget();
        delete item;
    }
    int index = 0;
    for (const QJsonValue &value : std::as_const(m_channels)) {
        const QJsonObject channel = value.toObject();
        auto *chip = new QPushButton(channel.value(QStringLiteral("name")).toString());
        chip->setObjectName(QStringLiteral("channel-") + channel.value(QStringLiteral("id")).toString());
        chip->setProperty("variant", "tonal");
        connect(chip, &QPushButton::clicked, this, [this, channel] { openChannel(channel); });
        m_chips->insertWidget(index++, chip);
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

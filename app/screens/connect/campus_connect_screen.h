#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <memory>

#include "app/services/business/campus_api.h"
#include "app/widgets/app_scaffold.h"

class QMenu;

namespace nestova {

class MessagesScreen;

// The Connect tab: chats, channels and groups. For now it shows the inbox, without an app bar
// of its own; a menu of the bar lists the channels the user follows and opens their timelines.
class CampusConnectScreen : public AppScaffold {
    Q_OBJECT
public:
    explicit CampusConnectScreen(QWidget *parent = nullptr);
    ~CampusConnectScreen() override;

    MessagesScreen *messages() const { return m_messages; }
    const QJsonArray &followedChannels() const { return m_channels; }
    QWidget *channelStrip() const { return m_strip; }
    // Reads the followed channels again.
    QCoro::Task<> loadChannels();
    void openChannel(const QJsonObject &channel);

private:
    void showChannels();

    std::shared_ptr<SocialApi> m_social;
    CampusApi m_api;
    MessagesScreen *m_messages;
    QWidget *m_strip = nullptr;
    QMenu *m_menu = nullptr;
    QJsonArray m_channels;
    quint64 m_generation = 0;
};

} // namespace nestova

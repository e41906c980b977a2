#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

namespace nestova {

class ChatInviteCard;
class SocialApi;

// The card of a channel link in a conversation or a channel timeline (compact) and on the
// link's landing page (large): the channel's name, picture and follower count once its details
// came, "Channel link" until then (or when they cannot be had). "View channel" fetches the
// channel again and opens its screen; the card reads "Opening…" until that screen is closed.
class SharedChannelPreview : public QWidget {
    Q_OBJECT
public:
    SharedChannelPreview(std::shared_ptr<SocialApi> api, bool large, QString channelId, QWidget *parent = nullptr);

    const QString &channelId() const { return m_channelId; }
    bool large() const { return m_large; }
    bool opening() const { return m_opening; }
    const std::optional<QJsonObject> &details() const { return m_details; }
    bool previewDone() const { return m_previewDone; }
    ChatInviteCard *card() const { return m_card; }

    // Loads the channel's details, once per card.
    QCoro::Task<> preview();
    // Opens the channel; a tap while opening does nothing.
    QCoro::Task<> open();

Q_SIGNALS:
    void changed();

private:
    void rebuild();

    std::shared_ptr<SocialApi> m_api;
    bool m_large;
    QString m_channelId;
    std::optional<QJsonObject> m_details;
    bool m_previewStarted = false;
    bool m_previewDone = false;
    bool m_opening = false;
    ChatInviteCard *m_card = nullptr;
};

} // namespace nestova

#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

namespace nestova {

class BusyAction;
class ChatInviteCard;
class SocialApi;

// The card of a message that is exactly a group-invite link: the group's name, picture and
// member count once the invite's preview came ("Group invite" until then, or when it cannot be
// had), and "Join group", which joins and opens the group's conversation.
class GroupInviteCard : public QWidget {
    Q_OBJECT
public:
    GroupInviteCard(std::shared_ptr<SocialApi> api, QString token, QWidget *parent = nullptr);

    // The invite's preview (the reply's `group`); none when it failed or has no group.
    QCoro::Task<std::optional<QJsonObject>> preview();
    QCoro::Task<> join();

    const QString &token() const { return m_token; }
    const std::optional<QJsonObject> &details() const { return m_details; }
    bool previewDone() const { return m_previewDone; }
    bool joining() const;
    ChatInviteCard *card() const { return m_card; }
    QString titleText() const;
    QString subtitleText() const;

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> sendJoin();
    void rebuild();

    std::shared_ptr<SocialApi> m_api;
    QString m_token;
    std::optional<QJsonObject> m_details;
    bool m_previewDone = false;
    BusyAction *m_joining = nullptr;
    ChatInviteCard *m_card = nullptr;
};

} // namespace nestova

#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <memory>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace nestova {

class ScreenBase;
class SharedChannelPreview;
class SocialApi;

// The landing page of a channel link: the channel's card for a signed-in user, else a way to
// sign in (after a 401) or to try again (after any other failure). The page has its own API
// client, which the card and the channel opened from it share, and closes it when it goes.
class ChannelLinkScreen : public QWidget {
    Q_OBJECT
public:
    enum class SessionState { checking, signedIn, signedOut, failed };
    static constexpr int kMaxWidth = 440;

    explicit ChannelLinkScreen(QString channelId, QWidget *parent = nullptr);
    ~ChannelLinkScreen() override;

    const QString &channelId() const { return m_channelId; }
    SessionState sessionState() const { return m_state; }
    const std::shared_ptr<SocialApi> &api();

    // Asks the server whether a user is signed in; each call is a new check.
    QCoro::Task<> readSession();

    SharedChannelPreview *preview() const { return m_preview; }
    QLabel *messageLabel() const { return m_message; }
    QPushButton *actionButton() const { return m_action; }
    // The placeholder while the session is checked; null otherwise.
    QWidget *skeleton() const;

Q_SIGNALS:
    void changed();

private:
    void rebuild();
    QCoro::Task<> signIn();

    QString m_channelId;
    std::shared_ptr<SocialApi> m_api;
    SessionState m_state = SessionState::checking;
    ScreenBase *m_base = nullptr;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_prompt = nullptr;
    QLabel *m_message = nullptr;
    QPushButton *m_action = nullptr;
    SharedChannelPreview *m_preview = nullptr;
};

} // namespace nestova

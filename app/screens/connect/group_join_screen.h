#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

namespace nestova {

class BusyAction;
class ScreenBase;
class SocialApi;

// The landing page of a group invitation opened from a link: it checks that the user is signed
// in, previews the group and joins it, opening the group's conversation above itself.
class GroupJoinScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 440;

    // `inviteToken`: the invitation's 64 hexadecimal digits. Without `api` the page makes its own
    // and closes that one's client when it goes.
    explicit GroupJoinScreen(QString inviteToken, std::shared_ptr<SocialApi> api = nullptr, QWidget *parent = nullptr);
    ~GroupJoinScreen() override;

    QCoro::Task<> load();
    QCoro::Task<> join();
    QCoro::Task<> signIn();

    const QString &inviteToken() const { return m_inviteToken; }
    const std::shared_ptr<SocialApi> &api() const { return m_api; }
    const std::optional<QJsonObject> &preview() const { return m_preview; }
    bool loading() const;
    bool joining() const;
    bool signInNeeded() const { return m_signIn; }
    const std::optional<QString> &error() const { return m_error; }
    QString headline() const;
    QString bodyText() const;
    QString buttonText() const;
    QPushButton *button() const { return m_button; }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<std::optional<QJsonObject>> fetchPreview();
    QCoro::Task<> sendJoin();
    void rebuild();

    QString m_inviteToken;
    std::shared_ptr<SocialApi> m_api;
    bool m_ownsApi = false;
    std::optional<QJsonObject> m_preview;
    bool m_signIn = false;
    std::optional<QString> m_error;
    ScreenBase *m_base = nullptr;
    BusyAction *m_joining = nullptr;
    QPointer<QPushButton> m_button;
};

} // namespace nestova

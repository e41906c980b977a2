#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace nestova {

class SkeletonPulse;
class SocialApi;

// The picture of an invite moment that came without one: the channel's or group's name looked
// up (at most 4 s; any failure keeps the default title) and drawn as the story-format invitation
// picture. While it is made a pulsing 9:16 block shows; when it cannot be drawn, a large icon.
// The ready callback runs once, after the first frame that shows the picture or the icon, so
// that the viewer starts its frame timer on something visible. Taps pass through to the viewer.
class MomentInviteCover : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kLookupBound{4'000};
    static inline const QString kChannelTitle = QStringLiteral("Campus channel");
    static inline const QString kGroupTitle = QStringLiteral("Group invitation");
    static constexpr int kIconSize = 80;

    enum class State { Loading, Shown, Failed };

    // Exactly one of `inviteToken` and `channelId` is given; without a token it is a channel cover.
    MomentInviteCover(std::shared_ptr<SocialApi> api, std::optional<QString> inviteToken,
                      std::optional<QString> channelId, std::function<void()> onReady, QWidget *parent = nullptr);
    ~MomentInviteCover() override;

    bool isChannel() const { return !m_token.has_value(); }
    State state() const { return m_state; }
    // The title looked up (or the default one) once the lookup ended; empty before.
    const QString &title() const { return m_title; }
    // The picture's encoded bytes once made.
    const QByteArray &cover() const { return m_cover; }
    // The icon shown when the picture could not be made.
    QString failureIcon() const;
    bool readyScheduled() const { return m_ready; }

    // Makes the picture: the title from the server, else the default one. Fails only when the
    // picture cannot be drawn or encoded.
    QCoro::Task<QByteArray> load();
    // Schedules the ready callback once.
    void ready();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> produce();
    QRect pictureRect(QSize picture) const;

    std::shared_ptr<SocialApi> m_api;
    std::optional<QString> m_token;
    std::optional<QString> m_channelId;
    std::function<void()> m_onReady;
    QString m_title;
    QByteArray m_cover;
    QImage m_picture;
    State m_state = State::Loading;
    bool m_ready = false;
    SkeletonPulse *m_placeholder = nullptr;
};

} // namespace nestova

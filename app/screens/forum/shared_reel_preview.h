#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QWidget>
#include <memory>
#include <optional>

#include "engine/async/generation.h"

class QLabel;
class QPushButton;

namespace nestova {

class InlineLoadState;
class NetworkImage;
class SocialApi;

// The card a chat shows for a message that is a shared reel: it reads the post once, shows its
// photo, author and caption, and opens the full-screen reels viewer at that post, followed by
// the home feed. Its size is fixed, so the chat measures it without building it; the chat keeps
// the card by message id, so scrolling back does not read the post again.
class SharedReelPreview : public QWidget {
    Q_OBJECT
public:
    static inline const QString kRetryText = QStringLiteral("Retry shared reel");
    static inline const QString kGoneText = QStringLiteral("This reel is no longer available.");
    static inline const QString kReelLabel = QStringLiteral("REEL");
    static constexpr int kWidth = 260;
    static constexpr int kHeight = 264;
    static constexpr int kImageHeight = 180;

    enum class State { Loading, Failed, Missing, Loaded };

    SharedReelPreview(std::shared_ptr<SocialApi> api, QString postId, QWidget *parent = nullptr);
    ~SharedReelPreview() override;

    // Reads the post (again), replacing a read under way.
    QCoro::Task<> read();
    // Opens the viewer at the post, followed by the first page of the home feed.
    QCoro::Task<> open();

    State state() const { return m_state; }
    const QString &postId() const { return m_postId; }
    const std::optional<QJsonObject> &post() const { return m_post; }
    QPushButton *retryButton() const;
    QLabel *messageLabel() const { return m_message; }
    QWidget *loadedView() const { return m_loaded; }
    QString authorText() const;
    QString captionText() const;

protected:
    void showEvent(QShowEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void render();

    std::shared_ptr<SocialApi> m_api;
    QString m_postId;
    State m_state = State::Loading;
    std::optional<QJsonObject> m_post;
    bool m_started = false;
    Generation m_generation;

    InlineLoadState *m_loadState = nullptr;
    QLabel *m_message = nullptr;
    QWidget *m_loaded = nullptr;
    NetworkImage *m_image = nullptr;
    QLabel *m_author = nullptr;
    QLabel *m_caption = nullptr;
};

} // namespace nestova

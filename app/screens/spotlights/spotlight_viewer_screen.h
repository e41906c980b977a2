#pragma once

#include <QCoroTask>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/screens/spotlights/spotlight_editor_screen.h"
#include "app/widgets/post_soundtrack.h"
#include "app/widgets/safety_actions.h"
#include "engine/async/generation.h"

class QAbstractButton;
class QLabel;
class QPushButton;
class QToolButton;

namespace nestova {

class ClockAnimation;
class ClockTimer;
class DecodedImageCache;
class LocalCacheService;
class MomentGestureRecognizer;
class MusicClipController;
class MusicPreloader;
class PhotoPager;
class PostSoundtrack;
class SafetyActions;
class SocialApi;

// One spotlight full screen on a black page: its posts play as slides of 15 seconds each under a
// progress bar per slide, each with its optional soundtrack; taps go back (left third) or on, a
// long press holds, Play/Pause holds for the user. Everyone likes it and opens its comments; the
// owner opens the likes list and edits or deletes it; others get the report and block control.
// Closes by itself after the last slide; no result.
class SpotlightViewerScreen : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // Makes the soundtrack's clip controllers (libmpv ones when empty; tests hand in fakes).
        std::function<std::unique_ptr<MusicClipController>()> makeMusicController;
        // Where slide photos come from (the shared cache when empty).
        std::shared_ptr<LocalCacheService> photos;
        // Where they are decoded to, and the slides draw them from (the viewer's own when empty).
        std::shared_ptr<DecodedImageCache> decodedImages;
        // What the editor opened from the menu is given.
        SpotlightEditorScreen::Options editor;
    };

    static constexpr std::chrono::milliseconds kSlideDuration{15000};
    static constexpr std::chrono::milliseconds kMusicWait{8000};
    static constexpr int kPageMs = 220;
    static constexpr QRgb kTextSlideColor = 0xFF30294B;
    static constexpr QRgb kLikedColor = 0xFFFF5252;
    static inline const QString kEmptyText = QStringLiteral("No posts in this Spotlight.");

    SpotlightViewerScreen(std::shared_ptr<SocialApi> api, QString spotlightId, bool owner, Options options = {},
                          QWidget *parent = nullptr);
    ~SpotlightViewerScreen() override;

    // Pushes the viewer over `context` and waits until it closes.
    static QCoro::Task<> open(const QWidget *context, std::shared_ptr<SocialApi> api, QString spotlightId, bool owner,
                              Options options = {});

    // ---- State ----

    const std::optional<QJsonObject> &spotlight() const { return m_spotlight; }
    const QList<QJsonObject> &posts() const { return m_posts; }
    int index() const { return m_index; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QString> &viewerId() const { return m_viewerId; }
    ClockAnimation *progress() const { return m_progress; }
    PhotoPager *pageController() const { return m_pager; }
    bool paused() const { return m_paused; }
    bool pausedByUser() const { return m_pausedByUser; }
    bool appActive() const { return m_appActive; }
    bool slideReady() const { return m_slideReady; }
    quint64 slideToken() const { return m_slideToken.current(); }
    MusicPreloader *musicPreloader() const { return m_musicPreloader.get(); }
    const std::optional<int> &musicReadyIndex() const { return m_musicReadyIndex; }
    bool liking() const { return m_liking; }
    bool isOwner() const { return m_owner; }
    bool isClosed() const { return m_closed; }
    // The record's `liked` is the value true.
    bool liked() const;
    int likeCount() const;
    int commentCount() const;
    bool musicReady() const;

    // ---- Operations ----

    QCoro::Task<> load();
    QCoro::Task<> startSlide();
    void onMusicReady(int position);
    void resumeSlide();
    void prefetchMusic();
    void next();
    void previous();
    // A tap at `x` (logical pixels from the left edge of the slide area).
    void tapAt(double x);
    void beginHold();
    void endHold();
    void togglePlayback();
    void setAppActive(bool active);
    QCoro::Task<> toggleLike();
    QCoro::Task<> openLikes();
    QCoro::Task<> openComments();
    // Opens the owner's menu and acts on the choice.
    QCoro::Task<> menu();
    // What the menu does with a choice ("edit", "delete"), or with none when it was dismissed.
    QCoro::Task<> menuChoice(std::optional<QString> choice);
    // The report control was pressed: the slides hold until a tap, a long press or the comments.
    void holdForReport();
    void closeViewer();

    // ---- Views (tests read them) ----

    QString titleText() const;
    QString positionText() const;
    // The fill of each progress bar, 0 to 1.
    QList<double> progressFills() const;
    bool progressBarsShown() const;
    bool bottomRowShown() const;
    QAbstractButton *likeButton() const;
    QAbstractButton *likeCountButton() const;
    QAbstractButton *playButton() const;
    QAbstractButton *commentsButton() const;
    QAbstractButton *menuButton() const;
    SafetyActions *safetyActions() const { return m_safety; }
    const std::shared_ptr<DecodedImageCache> &decodedImages() const { return m_options.decodedImages; }
    // The picture the slide at `index` shows (null while it has none), and whether it has painted it.
    QImage slideImage(int index) const;
    bool slideImagePainted(int index) const;
    PostSoundtrack *soundtrack() const { return m_soundtrack; }
    QString bodyText() const; // the failure or empty text shown in the body, empty otherwise

Q_SIGNALS:
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    class ProgressBars;
    class Slide;

    bool stillOpen() const { return !m_closed; }
    bool musicShouldPlay() const;
    void stopProgress();
    void onPageSettled(int page);
    void rebuildSlides();
    QSize slidePhotoTarget() const;
    void rebuildSoundtrack();
    void redraw();

    std::shared_ptr<SocialApi> m_api;
    QString m_spotlightId;
    bool m_owner;
    Options m_options;

    std::optional<QJsonObject> m_spotlight;
    QList<QJsonObject> m_posts;
    int m_index = 0;
    bool m_loading = true;
    std::optional<QString> m_error;
    std::optional<QString> m_viewerId;
    ClockAnimation *m_progress;
    PhotoPager *m_pager = nullptr;
    bool m_paused = false;
    bool m_pausedByUser = false;
    bool m_appActive = true;
    bool m_slideReady = false;
    Generation m_slideToken;
    std::shared_ptr<MusicPreloader> m_musicPreloader;
    std::unique_ptr<ClockTimer> m_musicWaitTimer;
    quint64 m_waitToken = 0;
    int m_waitIndex = 0;
    std::optional<int> m_musicReadyIndex;
    bool m_liking = false;
    bool m_closed = false;
    bool m_settingPage = false;
    double m_releaseX = 0;

    MomentGestureRecognizer *m_gestures;
    ProgressBars *m_bars = nullptr;
    QLabel *m_title = nullptr;
    QToolButton *m_close = nullptr;
    QToolButton *m_comments = nullptr;
    QLabel *m_commentCount = nullptr;
    QWidget *m_commentsBox = nullptr;
    QToolButton *m_play = nullptr;
    QToolButton *m_menu = nullptr;
    QPointer<SafetyActions> m_safety;
    QWidget *m_safetyHolder = nullptr;
    QWidget *m_body = nullptr;
    QWidget *m_skeleton = nullptr;
    QWidget *m_message = nullptr;
    QLabel *m_messageText = nullptr;
    QPushButton *m_retry = nullptr;
    QWidget *m_bottom = nullptr;
    QToolButton *m_like = nullptr;
    QToolButton *m_likeCount = nullptr;
    QLabel *m_position = nullptr;
    QPointer<PostSoundtrack> m_soundtrack;
    QString m_soundtrackKey;
};

} // namespace nestova

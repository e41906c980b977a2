#pragma once

#include <QJsonValue>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>

#include "app/services/media/post_music.h"
#include "engine/app_lifecycle.h"

class QAbstractButton;
class QLabel;

namespace nestova {

class ButtonLoadingIndicator;
class ClockTimer;
class MusicClipController;
class MusicPreloader;

// The one-line soundtrack bar: the track's title and artist, and a round mute button. It plays
// its clip, looping, while it is on screen, the app is in front and its owner marks it active;
// with an anchor (a post card passes its whole card) only while the anchor covers the window's
// horizontal middle line, so that of several cards in a list only the middle one sounds.
// Tapping the title opens the track's credits.
class PostSoundtrack : public QWidget {
    Q_OBJECT
public:
    static inline const QString kMuteText = QStringLiteral("Mute music");
    static inline const QString kUnmuteText = QStringLiteral("Unmute music");
    static inline const QString kRetryText = QStringLiteral("Retry music playback");
    static constexpr std::chrono::milliseconds kCheckInterval{200};
    static constexpr int kButtonSize = 40;

    struct Options {
        // The owner allows playback (a viewer passes true only for its current page).
        bool active = true;
        // The view whose place on screen decides visibility; the bar's own place without one.
        QPointer<QWidget> anchor;
        // The bar lies over a photo: white text and icons on translucent black.
        bool fullScreen = false;
        // Where a clip prepared ahead of time may be taken from.
        std::weak_ptr<MusicPreloader> preloader;
        // Told when the clip has started, has failed, or was muted.
        std::function<void()> onReady;
        // Makes the bar's own controller; a libmpv one when empty (tests hand in fakes).
        std::function<std::unique_ptr<MusicClipController>()> makeController;
    };

    PostSoundtrack(PostMusic music, Options options, QWidget *parent = nullptr);
    ~PostSoundtrack() override;

    // The bar for a soundtrack as the server sent it (a post's `music`), or none when that is not
    // a music map PostMusic can read: one malformed post shows no soundtrack.
    static PostSoundtrack *forMap(const QJsonValue &music, Options options, QWidget *parent = nullptr);

    // The owner's rebuild with new arguments: the clip goes on only when the bar stays active
    // and the clip (track, start, length and volume) is the same; otherwise it stops, and the
    // next check starts the new one.
    void setArguments(PostMusic music, Options options);

    // Whether the bar may sound now (mounted, active, app in front, animations on, its page on
    // top, its box in the window and, with an anchor, covering the middle line).
    bool visible() const;
    // Starts the clip when the bar became visible, stops it when it no longer is.
    void checkVisibility();

    const PostMusic &music() const { return m_music; }
    MusicClipController *controller() const { return m_controller.get(); }
    bool muted() const { return m_muted; }
    bool started() const { return m_started; }
    bool appResumed() const { return m_appResumed; }
    bool fullScreen() const { return m_options.fullScreen; }
    QAbstractButton *titleButton() const { return m_title; }
    QAbstractButton *muteButton() const { return m_button; }
    ButtonLoadingIndicator *busyIndicator() const { return m_busy; }
    // The line the title part shows: title · artist.
    QString titleText() const;
    // The button's icon name (Material icon font) as it is drawn now.
    QString buttonIcon() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void changed();
    void rebuild();
    void adoptController(std::unique_ptr<MusicClipController> controller);
    void onButton();
    void onLifecycle(AppLifecycle::State state);
    void stopClip();
    void runOnReady();

    PostMusic m_music;
    Options m_options;
    bool m_anchorGiven = false;
    std::unique_ptr<MusicClipController> m_controller;
    std::unique_ptr<ClockTimer> m_checkTimer;
    bool m_appResumed = true;
    bool m_muted = false;
    bool m_started = false;
    bool m_shownOnce = false;
    QAbstractButton *m_title = nullptr;
    QAbstractButton *m_button = nullptr;
    ButtonLoadingIndicator *m_busy = nullptr;
};

} // namespace nestova

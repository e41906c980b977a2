#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

namespace nestova {

class ClockAnimation;
class ClockTimer;

// When the moments viewer's frame timer may run. A frame is prepared (its key noted, the timer
// at 0), becomes ready once its image is in the image cache, and runs for 15 s once the moment's
// soundtrack has reported ready (playing or failed) or 8 s have passed, while nothing holds it:
// the app in the background, an interaction (`paused`), the Play/Pause toggle, or the poster's
// profile page. Everything runs on the app's Clock, so tests step it without widgets.
class MomentFrameGate : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFrameDuration{15'000};
    static constexpr std::chrono::milliseconds kMusicWait{8'000};

    explicit MomentFrameGate(QObject *parent = nullptr);
    ~MomentFrameGate() override;

    // "57:0": moment 57, frame 0.
    static QString frameKey(qint64 momentId, int frame);
    // "57:0:next": the prefetch done while that frame shows.
    static QString prefetchKey(qint64 momentId, int frame);
    // "57:0": the invite cover of moment 57.
    static QString coverKey(qint64 momentId);

    // The frame timer, 0 to 1 over 15 s.
    ClockAnimation *progress() const { return m_progress; }

    // The moment now current: its id (none when unreadable) and whether it has a soundtrack.
    void setCurrentMoment(std::optional<qint64> momentId, bool hasMusic);
    // The current moment has no soundtrack, or its soundtrack reported ready.
    bool musicReady() const;
    std::optional<qint64> musicReadyMomentId() const { return m_musicReadyMomentId; }
    bool musicWaitActive() const;

    const std::optional<QString> &readyFrameKey() const { return m_readyFrameKey; }
    const std::optional<QString> &preparingFrameKey() const { return m_preparingFrameKey; }

    bool appActive() const { return m_appActive; }
    bool paused() const { return m_paused; }
    bool pausedByUser() const { return m_pausedByUser; }
    bool openingProfile() const { return m_openingProfile; }
    void setOpeningProfile(bool opening) { m_openingProfile = opening; }

    // Notes `key` as the frame being prepared; false (and nothing changes) when that frame is
    // ready or being prepared already.
    bool beginPreparing(const QString &key);
    // After the draw that began preparing `key`: stops the timer at 0 and returns true, or
    // returns false when another frame is being prepared by now.
    bool startPreparing(const QString &key);
    // Whether `key` is still the frame being prepared (a late step for another frame is dropped).
    bool isPreparing(const QString &key) const { return m_preparingFrameKey == key; }
    // The prepared frame's image is in the cache: it becomes the ready frame, and the timer runs
    // when the soundtrack is ready, else after it reports or after the 8 s wait. Nothing happens
    // when `key` is no longer the frame being prepared.
    void frameReady(const QString &key, qint64 momentId);

    // The soundtrack of `momentId` plays or failed (or its wait ran out); ignored unless that
    // moment is the current one.
    void onMusicReady(qint64 momentId);
    // Runs the timer on from where it stands when nothing holds it.
    void continueProgress();
    void pauseProgress();
    // Lets the timer go on unless the reply field still has the focus or the profile is open.
    void resumeProgress(bool replyFocused);
    void togglePlayback(bool replyFocused);
    void setAppActive(bool active);
    // The frame list or the frame changed: the next draw prepares the current frame afresh.
    void invalidate();
    // A new moment waits for its own soundtrack.
    void clearMusicReady() { m_musicReadyMomentId.reset(); }

Q_SIGNALS:
    // The timer reached its end.
    void completed();
    // The soundtrack of the current moment is settled: the next moment's may be prepared.
    void prefetchMusicRequested();
    // A hold changed (the controls that show them redraw).
    void holdsChanged();

private:
    ClockAnimation *m_progress;
    std::unique_ptr<ClockTimer> m_musicWait;
    std::optional<QString> m_musicWaitKey;
    qint64 m_musicWaitMomentId = 0;
    std::optional<qint64> m_currentMomentId;
    bool m_currentHasMusic = false;
    std::optional<qint64> m_musicReadyMomentId;
    std::optional<QString> m_readyFrameKey;
    std::optional<QString> m_preparingFrameKey;
    bool m_appActive = true;
    bool m_paused = false;
    bool m_pausedByUser = false;
    bool m_openingProfile = false;
};

} // namespace nestova

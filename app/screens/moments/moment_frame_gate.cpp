/*
 * Decides when a frame's timer may run, by tracking which frame is being prepared, which is ready
 * and whose soundtrack has settled. A key passes through beginPreparing, startPreparing and
 * frameReady in that order, and a step whose key has been replaced does nothing. Both frameReady
 * and onMusicReady end in continueProgress, so image and sound may arrive in either order.
 */
#include "app/screens/moments/moment_frame_gate.h"

#include "app/utils/clock_animation.h"
#include "engine/clock.h"

namespace nestova {

MomentFrameGate::MomentFrameGate(QObject *parent)
    : QObject(parent), m_progress(new ClockAnimation(this)), m_musicWait(Clock::current().createTimer())
{
    m_musicWait->setSingleShot(true);
    connect(m_progress, &ClockAnimation::finished, this, &MomentFrameGate::completed);
    // Running out of time counts as the soundtrack being ready, but only while the frame that
    // started the wait is still the ready one.
    connect(m_musicWait.get(), &ClockTimer::timeout, this, [this] {
        if (m_musicWaitKey && m_readyFrameKey == m_musicWaitKey)
            onMusicReady(m_musicWaitMomentId);
    });
}

MomentFrameGate::~MomentFrameGate() = default;

QString MomentFrameGate::frameKey(qint64 momentId, int frame)
{
    return QString::number(momentId) + QLatin1Char(':') + QString::number(frame);
}

QString MomentFrameGate::prefetchKey(qint64 momentId, int frame)
{
    return frameKey(momentId, frame) + QStringLiteral(":next");
}

QString MomentFrameGate::coverKey(qint64 momentId)
{
    return QString::number(momentId) + QStringLiteral(":0");
}

void MomentFrameGate::setCurrentMoment(std::optional<qint64> momentId, bool hasMusic)
{
    m_currentMomentId = momentId;
    m_currentHasMusic = hasMusic;
}

bool MomentFrameGate::musicReady() const
{
    // Must come first: without a soundtrack no ready id is needed.
    if (!m_currentHasMusic)
        return true;
    return m_musicReadyMomentId && m_musicReadyMomentId == m_currentMomentId;
}

bool MomentFrameGate::musicWaitActive() const
{
    return m_musicWait->isActive();
}

bool MomentFrameGate::beginPreparing(const QString &key)
{
    if (m_readyFrameKey == key || m_preparingFrameKey == key)
        return false;
    m_preparingFrameKey = key;
    return true;
}

bool MomentFrameGate::startPreparing(const QString &key)
{
    if (m_preparingFrameKey != key)
        return false;
    m_progress->reset();
    return true;
}

void MomentFrameGate::frameReady(const QString &key, qint64 momentId)
{
    if (m_preparingFrameKey != key)
        return;
    m_preparingFrameKey.reset();
    m_readyFrameKey = key;
    if (musicReady()) {
        continueProgress();
        Q_EMIT prefetchMusicRequested();
        return;
    }
    m_musicWait->stop();
    m_musicWaitKey = key;
    m_musicWaitMomentId = momentId;
    m_musicWait->start(kMusicWait);
}

void MomentFrameGate::onMusicReady(qint64 momentId)
{
    // An empty current id differs from every number, so a report is also dropped when no moment is
    // current.
    if (m_currentMomentId != momentId)
        return;
    // Kept even if no frame is ready yet; frameReady then finds musicReady() true and skips the
    // wait.
    m_musicReadyMomentId = momentId;
    m_musicWait->stop();
    if (m_readyFrameKey)
        continueProgress();
    Q_EMIT prefetchMusicRequested();
}

void MomentFrameGate::continueProgress()
{
    // Every hold is checked here, so callers may clear one hold and call this without looking at
    // the others.
    if (!m_appActive || m_openingProfile || m_paused || m_pausedByUser || !musicReady() || !m_readyFrameKey)
        return;
    // A finished frame stays finished when a hold is lifted afterwards.
    if (m_progress->progress() >= 1.0)
        return;
    m_progress->resume(kFrameDuration);
}

void MomentFrameGate::pauseProgress()
{
    m_paused = true;
    Q_EMIT holdsChanged();
    m_progress->stop();
}

void MomentFrameGate::resumeProgress(bool replyFocused)
{
    if (m_openingProfile)
        return;
    // A focused reply field keeps the hold, so continueProgress below returns at once.
    m_paused = replyFocused;
    Q_EMIT holdsChanged();
    continueProgress();
}

void MomentFrameGate::togglePlayback(bool replyFocused)
{
    m_pausedByUser = !m_pausedByUser;
    Q_EMIT holdsChanged();
    if (m_pausedByUser)
        m_progress->stop();
    else
        resumeProgress(replyFocused);
}

void MomentFrameGate::setAppActive(bool active)
{
    m_appActive = active;
    Q_EMIT holdsChanged();
    if (active)
        continueProgress();
    else
        m_progress->stop();
}

// Leaves the ready soundtrack id alone, so a further frame of the same moment does not wait for
// the music again.
void MomentFrameGate::invalidate()
{
    m_musicWait->stop();
    m_musicWaitKey.reset();
    m_readyFrameKey.reset();
    m_preparingFrameKey.reset();
    m_progress->reset();
}

} // namespace nestova

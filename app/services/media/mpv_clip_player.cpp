#include "app/services/media/mpv_clip_player.h"

#include <QPointer>
#include <algorithm>
#include <cmath>

#include "app/services/media/media_exception.h"
#include "app/services/media/mpv_player.h"
#include "app/services/media/post_music.h"

namespace nestova {

MpvClipPlayer::MpvClipPlayer(QObject *parent) : MusicClipPlayer(parent) {}

MpvClipPlayer::~MpvClipPlayer() = default;

QCoro::Task<bool> MpvClipPlayer::startEngine(QPointer<MpvClipPlayer> self)
{
    auto creating = MpvPlayer::create(MpvPlayerOptions{.title = QStringLiteral("soundtrack"), .audioOnly = true, .remote = true});
    std::unique_ptr<MpvPlayer> player = co_await std::move(creating);
    // A clip player that went or was released meanwhile drops the late engine here.
    if (!self || self->m_released)
        co_return false;
    self->adopt(std::move(player));
    co_return true;
}

void MpvClipPlayer::adopt(std::unique_ptr<MpvPlayer> player)
{
    m_player = std::move(player);
    connect(m_player.get(), &MpvPlayer::playingChanged, this, &MusicClipPlayer::playingChanged);
    connect(m_player.get(), &MpvPlayer::completedChanged, this, [this](bool completed) {
        if (completed)
            Q_EMIT this->completed();
    });
}

MpvPlayer &MpvClipPlayer::engine() const
{
    if (!m_player)
        throw MediaException(QStringLiteral("The player has no source."));
    return *m_player;
}

QCoro::Task<> MpvClipPlayer::setSource(QString url)
{
    if (!isPlayableTrackUrl(url))
        throw MediaException(QStringLiteral("A track address must be https"));
    QPointer self(this);
    if (!m_player) {
        if (m_released)
            throw MediaException(QStringLiteral("The player was released."));
        if (!m_starting.isValid())
            m_starting = SharedTask<bool>::start(startEngine(this));
        const SharedTask<bool> starting = m_starting;
        std::exception_ptr failure;
        bool started = false;
        try {
            started = co_await starting.result();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            throw MediaException(QStringLiteral("The player was released."));
        if (failure) {
            // The next source tries again (a missing library fails again at once).
            if (m_starting == starting)
                m_starting = {};
            std::rethrow_exception(failure);
        }
        if (!started || !m_player)
            throw MediaException(QStringLiteral("The player was released."));
    }
    co_await m_player->open(url, false);
}

QCoro::Task<> MpvClipPlayer::setVolume(double volume)
{
    co_await engine().setVolume(int(std::lround(std::clamp(volume, 0.0, 1.0) * 100)));
}

QCoro::Task<> MpvClipPlayer::seek(qint64 positionMs)
{
    co_await engine().seek(positionMs);
}

QCoro::Task<> MpvClipPlayer::resume()
{
    co_await engine().play();
}

QCoro::Task<> MpvClipPlayer::pause()
{
    // Nothing sounds before a source made the engine.
    if (!m_player || m_player->isReleased())
        co_return;
    co_await m_player->pause();
}

QCoro::Task<> MpvClipPlayer::stop()
{
    // The engine has no stop of its own: a paused player is silent, and the next source replaces it.
    if (!m_player || m_player->isReleased())
        co_return;
    co_await m_player->pause();
}

qint64 MpvClipPlayer::positionMs() const
{
    return m_player ? m_player->positionMs() : 0;
}

void MpvClipPlayer::release()
{
    // The engine itself goes with this object: its destructor frees it off the UI thread. An
    // engine still starting is dropped when it arrives.
    m_released = true;
    if (m_player)
        m_player->disconnect(this);
}

} // namespace nestova

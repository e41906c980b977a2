#include "app/services/media/mpv_clip_player.h"

#include <QPointer>
#include <cmath>

#include "app/services/media/media_exception.h"
#include "app/services/media/mpv_player.h"
#include "app/services/media/post_music.h"
#include <algorithm>

namespace nestova {

MpvClipPlayer::MpvClipPlayer(QObject *parent)
    : MusicClipPlayer(parent),
      m_player(std::make_unique<MpvPlayer>(
          MpvPlayerOptions{.title = QStringLiteral("soundtrack"), .audioOnly = true, .remote = true}))
{
    connect(m_player.get(), &MpvPlayer::playingChanged, this, &MusicClipPlayer::playingChanged);
    connect(m_player.get(), &MpvPlayer::completedChanged, this, [this](bool completed) {
        if (completed)
            Q_EMIT this->completed();
    });
}

MpvClipPlayer::~MpvClipPlayer() = default;

QCoro::Task<> MpvClipPlayer::setSource(QString url)
{
    if (!isPlayableTrackUrl(url))
        throw MediaException(QStringLiteral("A track address must be https"));
    co_await m_player->open(url, false);
}

QCoro::Task<> MpvClipPlayer::setVolume(double volume)
{
    co_await m_player->setVolume(int(std::lround(std::clamp(volume, 0.0, 1.0) * 100)));
}

QCoro::Task<> MpvClipPlayer::seek(qint64 positionMs)
{
    co_await m_player->seek(positionMs);
}

QCoro::Task<> MpvClipPlayer::resume()
{
    co_await m_player->play();
}

QCoro::Task<> MpvClipPlayer::pause()
{
    if (m_player->isReleased())
        co_return;
    co_await m_player->pause();
}

QCoro::Task<> MpvClipPlayer::stop()
{
    // The engine has no stop of its own: a paused player is silent, and the next source replaces it.
    if (m_player->isReleased())
        co_return;
    co_await m_player->pause();
}

qint64 MpvClipPlayer::positionMs() const
{
    return m_player->positionMs();
}

void MpvClipPlayer::release()
{
    // The engine itself goes with this object: its destructor frees it off the UI thread.
    m_player->disconnect(this);
}

} // namespace nestova

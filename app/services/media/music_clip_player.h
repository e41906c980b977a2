#pragma once

#include <QObject>
#include <QString>
#include <QCoroTask>

#include "app/services/media/audio_manager_service.h"

namespace nestova {

// The audio player a soundtrack clip plays through: one source at a time, read by position.
// The app's player is MpvClipPlayer; tests script a fake.
class MusicClipPlayer : public QObject, public ClipPlayer {
    Q_OBJECT
public:
    using QObject::QObject;

    // Completes once the source is loaded (paused); fails when it cannot be opened.
    virtual QCoro::Task<> setSource(QString url) = 0;
    // 0 to 1.
    virtual QCoro::Task<> setVolume(double volume) = 0;
    virtual QCoro::Task<> seek(qint64 positionMs) = 0;
    virtual QCoro::Task<> resume() = 0;
    virtual QCoro::Task<> stop() = 0;
    virtual qint64 positionMs() const = 0;
    // Ends the player for good; nothing is emitted afterwards.
    virtual void release() = 0;

Q_SIGNALS:
    void playingChanged(bool playing);
    // The source played to its end.
    void completed();
};

} // namespace nestova

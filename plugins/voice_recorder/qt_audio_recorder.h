#pragma once

#include <memory>

#include "engine/audio_recorder.h"
#include "engine/plugin_registry.h"

namespace nestova {

// The audio recorder over Qt Multimedia (its GStreamer backend: the ffmpeg backend's recorder
// writes nothing usable and crashes without an audio device). Writes Ogg/Opus.
class QtAudioRecorder final : public AudioRecorder {
public:
    QtAudioRecorder();
    ~QtAudioRecorder() override;

    QCoro::Task<> initialise(AudioRecorderSettings settings) override;
    QCoro::Task<> startCapturing() override;
    QCoro::Task<> startRecording(QString path) override;
    QCoro::Task<std::optional<QString>> stopRecording() override;
    bool isDeviceInitialised() const override;
    QCoro::Task<> deinitialise() override;

private:
    struct Session;
    std::shared_ptr<Session> m_session;
};

void registerVoiceRecorderPlugin(PluginRegistrar &registrar);

} // namespace nestova

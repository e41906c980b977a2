#pragma once

#include <QByteArray>
#include <QStringList>

#include "engine/audio_recorder.h"

namespace nestova::test {

// A recorder that writes `content` to the file it was told to record into when it stops (under
// `suffix` appended to the name, as Qt's backend may do). Logs every call and can fail one.
class FakeAudioRecorder final : public AudioRecorder {
public:
    QCoro::Task<> initialise(AudioRecorderSettings settings) override;
    QCoro::Task<> startCapturing() override;
    QCoro::Task<> startRecording(QString path) override;
    QCoro::Task<std::optional<QString>> stopRecording() override;
    bool isDeviceInitialised() const override { return initialised; }
    QCoro::Task<> deinitialise() override;

    QStringList log;        // "initialise 1 48000", "startCapturing", "startRecording <path>", "stopRecording", "deinitialise"
    QString failAt;         // the call (first word of its log line) that fails with a PlatformException
    QByteArray content = QByteArrayLiteral("OggS fake voice note");
    QString suffix;         // added to the written file's name
    bool writeFile = true;  // false: the recording leaves no file
    bool writeOnStart = true; // a partial file exists while recording
    bool initialised = false;
    QString path;

private:
    void failIf(const QString &call) const;
};

} // namespace nestova::test

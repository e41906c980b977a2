/*
 * Stands in for a real recorder by logging calls and writing small files where a recording would
 * go. Each step that can fail logs itself first and then consults the planned failure, so the log
 * includes the call that failed.
 */
#include "tests/support/fake_audio_recorder.h"

#include <QFile>

#include "engine/platform_exception.h"

namespace nestova::test {

void FakeAudioRecorder::failIf(const QString &call) const
{
    if (failAt == call)
        throw PlatformException(QStringLiteral("recorder-failed"), QStringLiteral("The recorder failed at ") + call);
}

QCoro::Task<> FakeAudioRecorder::initialise(AudioRecorderSettings settings)
{
    log << QStringLiteral("initialise %1 %2").arg(settings.channels).arg(settings.sampleRate);
    // Checked before the flag is set, so a failed initialise leaves the device uninitialised.
    failIf(QStringLiteral("initialise"));
    initialised = true;
    co_return;
}

QCoro::Task<> FakeAudioRecorder::startCapturing()
{
    log << QStringLiteral("startCapturing");
    failIf(QStringLiteral("startCapturing"));
    co_return;
}

QCoro::Task<> FakeAudioRecorder::startRecording(QString target)
{
    log << QStringLiteral("startRecording ") + target;
    path = target;
    // Written before the failure check, so even a failed start leaves a partial file behind.
    if (writeOnStart && writeFile) {
        QFile file(path + suffix);
        if (file.open(QIODevice::WriteOnly))
            file.write("OggS partial");
    }
    failIf(QStringLiteral("startRecording"));
    co_return;
}

QCoro::Task<std::optional<QString>> FakeAudioRecorder::stopRecording()
{
    log << QStringLiteral("stopRecording");
    // A failed stop returns before the final write and leaves the partial file as it was.
    failIf(QStringLiteral("stopRecording"));
    if (!writeFile)
        co_return std::nullopt;
    QFile file(path + suffix);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
    // The returned name includes the suffix, while `path` keeps the name asked for.
    co_return path + suffix;
}

QCoro::Task<> FakeAudioRecorder::deinitialise()
{
    log << QStringLiteral("deinitialise");
    initialised = false;
    co_return;
}

} // namespace nestova::test

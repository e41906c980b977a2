#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

#include "engine/engine_export.h"

namespace nestova {

// What the recorder captures from.
struct AudioRecorderSettings {
    int channels = 1;
    int sampleRate = 48000;
};

// The platform's single audio recorder, capturing from the default input device into a file.
// Failures are PlatformException.
class NESTOVA_ENGINE_EXPORT AudioRecorder {
public:
    static constexpr const char *kInterfaceName = "AudioRecorder";
    virtual ~AudioRecorder() = default;

    virtual QCoro::Task<> initialise(AudioRecorderSettings settings) = 0;
    virtual QCoro::Task<> startCapturing() = 0;
    // Records the capture into `path`, in the recorder's own format.
    virtual QCoro::Task<> startRecording(QString path) = 0;
    // Ends the recording once the file is complete. The recorder may have added a suffix of its
    // own to the name: the result is the file it actually wrote, or nothing when it wrote none.
    virtual QCoro::Task<std::optional<QString>> stopRecording() = 0;
    virtual bool isDeviceInitialised() const = 0;
    virtual QCoro::Task<> deinitialise() = 0;
};

} // namespace nestova

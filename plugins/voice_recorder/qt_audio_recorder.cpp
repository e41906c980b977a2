/*
 * Records the default microphone to an Ogg/Opus file through Qt Multimedia. The calls go in order:
 * initialise() builds a session, startCapturing() marks it ready, startRecording() and
 * stopRecording() begin and end a file, and deinitialise() drops the session. Starting and
 * stopping turn the recorder's state signals into a latch awaited with a time bound. The session
 * is shared, so a start or stop under way keeps its own reference to it.
 */
#include "plugins/voice_recorder/qt_audio_recorder.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QCoroSignal>
#include <QFileInfo>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QUrl>
#include <chrono>

#include "engine/async/latch.h"
#include "engine/async/wait_for.h"
#include "engine/platform_exception.h"

namespace nestova {

namespace {

using namespace std::chrono_literals;

// How long the backend may take to begin writing and to finish the file.
constexpr auto kStartBound = 5s;
constexpr auto kStopBound = 10s;

} // namespace

// What one initialise() sets up. Members are destroyed in reverse order, so the recorder and the
// input go before the capture session they are attached to.
struct QtAudioRecorder::Session {
    std::unique_ptr<QMediaCaptureSession> capture;
    std::unique_ptr<QAudioInput> input;
    std::unique_ptr<QMediaRecorder> recorder;
    // The path asked for, kept because stopRecording() looks for the file there and under names
    // derived from it.
    QString requestedPath;
    QString lastError;
    bool capturing = false;
};

QtAudioRecorder::QtAudioRecorder() = default;

QtAudioRecorder::~QtAudioRecorder() = default;

QCoro::Task<> QtAudioRecorder::initialise(AudioRecorderSettings settings)
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        throw PlatformException(QStringLiteral("no-input-device"), QStringLiteral("No microphone was found."));

    auto session = std::make_shared<Session>();
    session->capture = std::make_unique<QMediaCaptureSession>();
    session->input = std::make_unique<QAudioInput>(device);
    session->recorder = std::make_unique<QMediaRecorder>();
    session->capture->setAudioInput(session->input.get());
    session->capture->setRecorder(session->recorder.get());

    QMediaFormat format(QMediaFormat::Ogg);
    format.setAudioCodec(QMediaFormat::AudioCodec::Opus);
    session->recorder->setMediaFormat(format);
    session->recorder->setAudioChannelCount(settings.channels);
    session->recorder->setAudioSampleRate(settings.sampleRate);
    session->recorder->setQuality(QMediaRecorder::HighQuality);
    // The handler takes a raw pointer because the session owns the recorder: a shared one would
    // make the session keep itself alive.
    Session *raw = session.get();
    QObject::connect(session->recorder.get(), &QMediaRecorder::errorOccurred, session->recorder.get(),
                     [raw](QMediaRecorder::Error, const QString &text) { raw->lastError = text; });
    // The new session is stored only once it is set up. A repeated initialise() replaces the
    // former one, and startCapturing() is needed again because `capturing` starts out false.
    m_session = std::move(session);
    co_return;
}

QCoro::Task<> QtAudioRecorder::startCapturing()
{
    // Qt captures as part of recording; this only checks the order of calls.
    if (!m_session)
        throw PlatformException(QStringLiteral("not-initialised"), QStringLiteral("The recorder is not initialised."));
    m_session->capturing = true;
    co_return;
}

QCoro::Task<> QtAudioRecorder::startRecording(QString path)
{
    // Holding the session here keeps the recorder alive across the wait, even if deinitialise()
    // runs meanwhile.
    auto session = m_session;
    if (!session || !session->capturing)
        throw PlatformException(QStringLiteral("not-initialised"), QStringLiteral("The recorder is not capturing."));
    session->requestedPath = path;
    // Otherwise a failure now could be reported with the text of an earlier recording.
    session->lastError.clear();

    // The latch is the context of both connections below, so they end with it when this call
    // returns and do not pile up on the recorder.
    auto started = std::make_shared<Latch>();
    QMediaRecorder *recorder = session->recorder.get();
    QObject::connect(recorder, &QMediaRecorder::recorderStateChanged, started.get(),
                     [started = started.get()](QMediaRecorder::RecorderState state) {
                         if (state == QMediaRecorder::RecordingState)
                             started->set();
                     });
    // An error sets the latch too, so a failed start ends the wait at once instead of after the
    // full bound.
    QObject::connect(recorder, &QMediaRecorder::errorOccurred, started.get(), [started = started.get()] { started->set(); });
    recorder->setOutputLocation(QUrl::fromLocalFile(path));
    recorder->record();
    // record() may already have changed the state or failed before it returns; the wait is needed
    // only when neither has happened.
    if (recorder->recorderState() != QMediaRecorder::RecordingState && recorder->error() == QMediaRecorder::NoError) {
        QCoro::Task<WaitResult> wait = waitFor(*started, kStartBound);
        if (co_await std::move(wait) == WaitResult::TimedOut)
            throw PlatformException(QStringLiteral("start-timeout"), QStringLiteral("The recorder did not start."));
    }
    // The latch does not say which signal set it, so the outcome is read from the recorder itself.
    if (session->recorder->error() != QMediaRecorder::NoError || session->recorder->recorderState() != QMediaRecorder::RecordingState)
        throw PlatformException(QStringLiteral("record-failed"), session->lastError.isEmpty() ? session->recorder->errorString() : session->lastError);
}

QCoro::Task<std::optional<QString>> QtAudioRecorder::stopRecording()
{
    auto session = m_session;
    if (!session)
        co_return std::nullopt;
    QMediaRecorder *recorder = session->recorder.get();
    // A recorder that has already stopped, after an error for example, skips the wait and goes
    // straight to the search for its file.
    if (recorder->recorderState() != QMediaRecorder::StoppedState) {
        auto stopped = std::make_shared<Latch>();
        // Connected before stop(), which may reach the stopped state before it returns.
        QObject::connect(recorder, &QMediaRecorder::recorderStateChanged, stopped.get(),
                         [stopped = stopped.get()](QMediaRecorder::RecorderState state) {
                             if (state == QMediaRecorder::StoppedState)
                                 stopped->set();
                         });
        recorder->stop();
        if (recorder->recorderState() != QMediaRecorder::StoppedState) {
            QCoro::Task<WaitResult> wait = waitFor(*stopped, kStopBound);
            if (co_await std::move(wait) == WaitResult::TimedOut)
                throw PlatformException(QStringLiteral("stop-timeout"), QStringLiteral("The recorder did not finish its file."));
        }
    }
    // The backend may have added its own suffix ("rec.ogg" became "rec.ogg.ogv").
    QStringList candidates;
    // The location the backend reports comes first, since the first candidate that exists is
    // returned; the guessed names are a fallback.
    if (session->recorder->actualLocation().isLocalFile())
        candidates << session->recorder->actualLocation().toLocalFile();
    candidates << session->requestedPath << session->requestedPath + QStringLiteral(".ogv")
               << session->requestedPath + QStringLiteral(".ogg");
    for (const QString &candidate : candidates) {
        if (!candidate.isEmpty() && QFileInfo(candidate).isFile())
            co_return candidate;
    }
    // No file was found under these names; the caller gets no path rather than an error.
    co_return std::nullopt;
}

bool QtAudioRecorder::isDeviceInitialised() const { return m_session != nullptr; }

QCoro::Task<> QtAudioRecorder::deinitialise()
{
    // This drops only the recorder's own reference. A start or stop still waiting holds the
    // session until it finishes.
    m_session.reset();
    co_return;
}

void registerVoiceRecorderPlugin(PluginRegistrar &registrar)
{
    registrar.provide<AudioRecorder>(std::make_shared<QtAudioRecorder>());
}

} // namespace nestova

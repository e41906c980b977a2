/*
 * Drives the platform's recorder through a voice recording and looks after the file until it is
 * handed over or deleted. start() opens the device and records into the private media folder;
 * stop() and cancel() end the recording, and both finish through tearDown, which resets m_path and
 * m_active and releases the device. A failure is held as an exception_ptr until that cleanup has
 * run and is then rethrown, because C++ does not allow co_await inside a catch block.
 */
#include "app/services/media/voice_recording_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <chrono>
#include <exception>

#include "engine/log_categories.h"
#include "app/services/media/private_media_folder.h"
#include "app/utils/app_instances.h"
#include "app/utils/worker_task.h"
#include "engine/audio_recorder.h"
#include "engine/clock.h"
#include "engine/plugin_registry.h"

namespace nestova {

namespace {

using namespace std::chrono_literals;

// The device needs a moment after it is released before it can be opened again.
constexpr auto kReleasePause = 250ms;

// A failed deletion is logged and not thrown, so it cannot take the place of the failure its
// caller is about to rethrow. An empty path means that no file name had been chosen yet.
void deleteIfExists(const QString &path)
{
    if (!path.isEmpty() && QFileInfo::exists(path) && !QFile::remove(path))
        qCWarning(lcMedia) << "a cancelled recording could not be deleted";
}

} // namespace

QCoro::Task<QByteArray> RecordedVoiceNote::readAsBytes() const
{
    const QString path = m_path;
    // The worker captures its own copy of the path and so never touches this object from another
    // thread.
    auto read = runOnWorker([path] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw StateException(QStringLiteral("Could not read the recording."));
        return file.readAll();
    });
    co_return co_await std::move(read);
}

VoiceRecordingService &VoiceRecordingService::instance()
{
    return *AppInstances::current().shared<VoiceRecordingService>();
}

QString VoiceRecordingService::fileNameFor(const QString &name, qint64 startedAtMs)
{
    // Each character outside the set becomes one underscore: "chat 12/a" started at 1700 gives
    // "chat_12_a_1700.ogg".
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_-]"));
    QString sanitised = name;
    sanitised.replace(unsafe, QStringLiteral("_"));
    return sanitised + QLatin1Char('_') + QString::number(startedAtMs) + QStringLiteral(".ogg");
}

void VoiceRecordingService::removeInterruptedRecordings()
{
    // fileNameFor's names, with whatever the recorder appended to them while writing.
    static const QRegularExpression ours(QStringLiteral("\\A[A-Za-z0-9_-]*_[0-9]+\\.ogg(\\.[A-Za-z0-9_.-]*)?\\z"));
    try {
        const QDir folder(PrivateMediaFolder::path());
        // The pattern is anchored at both ends: "note_1700.ogg" and "note_1700.ogg.part" match,
        // "note_1700.mp3" does not.
        for (const QFileInfo &entry : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
            // Links are left alone even when their names match, and a file that cannot be deleted
            // does not stop the loop.
            if (!entry.isSymLink() && ours.match(entry.fileName()).hasMatch() && !QFile::remove(entry.absoluteFilePath()))
                qCWarning(lcMedia) << "an interrupted recording could not be deleted";
        }
    } catch (const std::exception &e) {
        qCWarning(lcMedia) << "interrupted recordings could not be looked for:" << e.what();
    }
}

QCoro::Task<bool> VoiceRecordingService::requestPermission()
{
    // The desktop asks the user nothing.
    co_return true;
}

QCoro::Task<> VoiceRecordingService::start(QString name)
{
    // Keeps the service alive across the suspensions below, even if its owner lets go of it
    // meanwhile. The object must already be held by a shared_ptr, or shared_from_this throws.
    auto self = shared_from_this();
    if (m_active)
        throw StateException(QStringLiteral("Another audio recording is already active"));
    if (!co_await requestPermission())
        throw VoiceRecordingPermissionException();

    std::exception_ptr failure;
    try {
        AudioRecorder &recorder = platform<AudioRecorder>();
        AudioRecorderSettings settings;
        settings.channels = 1;
        settings.sampleRate = 48000;
        co_await recorder.initialise(settings);
        co_await recorder.startCapturing();
        const QString folder = PrivateMediaFolder::path();
        // Stored before recording begins, so that the failure path knows which partial file to
        // delete if startRecording throws.
        m_path = folder + QLatin1Char('/') + fileNameFor(name, Clock::current().nowMs());
        co_await recorder.startRecording(m_path);
        m_active = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Copied because tearDown clears m_path. The copy is empty when the failure came before a
        // name was chosen, and deleteIfExists then does nothing.
        const QString partial = m_path;
        co_await tearDown();
        deleteIfExists(partial);
        std::rethrow_exception(failure);
    }
}

QCoro::Task<std::optional<RecordedVoiceNote>> VoiceRecordingService::stop()
{
    auto self = shared_from_this();
    if (!m_active)
        co_return std::nullopt;
    const QString path = m_path;
    std::optional<RecordedVoiceNote> note;
    std::exception_ptr failure;
    try {
        const std::optional<QString> written = co_await platform<AudioRecorder>().stopRecording();
        // When the recorder reports no file, or one that is not there, note stays empty and the
        // caller gets nothing, without an exception.
        if (written && QFileInfo(*written).isFile()) {
            // Hand the file over under its own name, whatever suffix the recorder added.
            if (*written != path) {
                // QFile::rename refuses to replace an existing file, so anything at the intended
                // name has to go first.
                QFile::remove(path);
                if (!QFile::rename(*written, path))
                    throw StateException(QStringLiteral("Could not keep the recording."));
            }
            // The recorder creates this file itself, without writePrivateFile, so its permissions
            // are narrowed before the path is handed out.
            PrivateMediaFolder::restrictToOwner(path);
            note.emplace(path);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Runs after success and failure alike; skipped, it would leave m_active set and start() would
    // keep refusing.
    co_await tearDown();
    if (failure)
        std::rethrow_exception(failure);
    co_return note;
}

QCoro::Task<> VoiceRecordingService::cancel()
{
    auto self = shared_from_this();
    if (!m_active)
        co_return;
    const QString path = m_path;
    std::optional<QString> written;
    std::exception_ptr failure;
    try {
        written = co_await platform<AudioRecorder>().stopRecording();
    } catch (...) {
        failure = std::current_exception();
    }
    co_await tearDown();
    deleteIfExists(path);
    // The recorder may have written under another name, so both files go. If stopRecording threw,
    // only the intended path is known.
    if (written && *written != path)
        deleteIfExists(*written);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> VoiceRecordingService::tearDown()
{
    // Cleared before the first suspension, so the service is idle even if releasing the device
    // fails.
    m_path.clear();
    m_active = false;
    auto recorder = PluginRegistry::instance().find<AudioRecorder>();
    // A device that was never opened needs neither the release nor the pause, as when start()
    // fails early.
    if (recorder && recorder->isDeviceInitialised()) {
        co_await recorder->deinitialise();
        co_await Clock::current().sleepFor(kReleasePause);
    }
}

void removeVoiceCache(const QString &path)
{
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw StateException(QStringLiteral("Could not delete the recording."));
}

} // namespace nestova

#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

#include "app/utils/failures.h"

namespace nestova {

// A finished recording on disk.
class RecordedVoiceNote {
public:
    explicit RecordedVoiceNote(QString path) : m_path(std::move(path)) {}
    const QString &path() const { return m_path; }
    // The whole file; fails with StateException when it cannot be read.
    QCoro::Task<QByteArray> readAsBytes() const;

private:
    QString m_path;
};

// A recording started without permission to use the microphone.
class VoiceRecordingPermissionException : public NestovaException {
public:
    VoiceRecordingPermissionException()
        : NestovaException(QStringLiteral("VoiceRecordingPermissionException"), QStringLiteral("Microphone permission is required"))
    {
    }
};

// Records one voice note at a time from the default microphone (mono, 48 kHz) through the
// platform's AudioRecorder. Recordings go to the user's private media folder as owner-only files.
// A recording in progress keeps the service alive until it ends, even once the app's root let go of it.
class VoiceRecordingService : public std::enable_shared_from_this<VoiceRecordingService> {
public:
    // The service of the app's root in force (made there on first use).
    static VoiceRecordingService &instance();

    QCoro::Task<bool> requestPermission();
    // Starts recording into a new file named after `name`. Fails with StateException while a
    // recording runs, VoiceRecordingPermissionException without permission, and with the
    // recorder's or the file system's failure otherwise (the service is then idle again).
    QCoro::Task<> start(QString name);
    // Ends the recording and hands over its file; nothing when idle or when no file was written.
    QCoro::Task<std::optional<RecordedVoiceNote>> stop();
    // Ends the recording and deletes its file; nothing when idle.
    QCoro::Task<> cancel();

    bool isActive() const { return m_active; }
    // The file of the running recording; empty when idle.
    QString currentPath() const { return m_path; }

    // The recording file's name for `name` started at `startedAtMs`.
    static QString fileNameFor(const QString &name, qint64 startedAtMs);
    // Deletes the recordings that a run which ended without stopping them (a crash) left in the
    // private media folder: files named as fileNameFor names them, and nothing else. Run once at
    // start, before anything records.
    static void removeInterruptedRecordings();

private:
    QCoro::Task<> tearDown();

    QString m_path;
    bool m_active = false;
};

// Deletes the file at `path` if one is there; a failure reaches the caller.
void removeVoiceCache(const QString &path);

} // namespace nestova

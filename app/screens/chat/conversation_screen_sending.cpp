// Sending, attachments, voice notes and locations of the conversation page.

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include "app/screens/chat/conversation_screen.h"
#include "app/screens/chat/share_location_screen.h"
#include "app/screens/shared/image_preview_screen.h"
#include "app/services/data/background_task_service.h"
#include "app/services/media/voice_recording_service.h"
#include "app/utils/account_verification.h"
#include "app/utils/chat_file_kinds.h"
#include "app/utils/chat_location.h"
#include "app/utils/failure_details.h"
#include "app/utils/listing_marker.h"
#include "app/utils/worker_task.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/file_dialogs.h"
#include "engine/image_picker.h"
#include "engine/log_categories.h"
#include "engine/plugin_registry.h"

namespace nestova {

namespace {

// A refusal of the page itself (too long, too large, wrong kind): its sentence is all it says.
class ChatSendRefusal : public NestovaException {
public:
    explicit ChatSendRefusal(QString message) : NestovaException(QStringLiteral("ChatSendRefusal"), std::move(message)) {}
    QString details() const override { return message(); }
};

// Only the filter of the file dialog; pickAttachment() still tests the chosen name.
const QStringList kVideoExtensions{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("webm"),
                                   QStringLiteral("m4v")};

// The answered message in brief, as a reply carries it.
QJsonObject replyBrief(const QJsonObject &row)
{
    QJsonObject brief;
    for (const char *key : {"id", "body", "fileName", "senderId", "senderUsername"}) {
        const QString name = QString::fromLatin1(key);
        // An absent field stays absent instead of turning into null.
        if (row.contains(name))
            brief.insert(name, row.value(name));
    }
    return brief;
}

// The body with the listing marker of `listing` applied, when it is one; the text otherwise.
QString withListing(const std::optional<QString> &listing, const QString &text)
{
    if (listing) {
        if (const std::optional<ListingReference> reference = sharedListing(*listing))
            return listingMessage(reference->kind, reference->id, text);
    }
    return text;
}

void requireBodyLength(const QString &body)
{
    // Callers pass the finished body, so a listing marker counts towards the limit.
    // QString::size() counts UTF-16 units: a body of exactly kMaxBodyLength passes, and most emoji
    // count as two or more.
    if (body.size() > ConversationScreen::kMaxBodyLength)
        throw ChatSendRefusal(ConversationScreen::kTooLongText);
}

// Reads a chosen file off the UI thread, after checking its size so that an oversized file is
// never read into memory.
QCoro::Task<QByteArray> readChosenFile(QString path, QString tooLarge)
{
    if (QFileInfo(path).size() > ConversationScreen::kMaxAttachmentBytes)
        throw ChatSendRefusal(tooLarge);
    // This is not a coroutine: the size check has run by the time the task is returned. The worker
    // gets its own copies of both strings, since the arguments end with this call.
    return runOnWorker([path, tooLarge] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw StateException(QStringLiteral("Could not read the chosen file."));
        // Read one byte past the limit: a file that grew after the check still fails.
        const QByteArray bytes = file.read(ConversationScreen::kMaxAttachmentBytes + 1);
        if (bytes.size() > ConversationScreen::kMaxAttachmentBytes)
            throw ChatSendRefusal(tooLarge);
        return bytes;
    });
}

} // namespace

// ---- Sending ----

QCoro::Task<> ConversationScreen::send(bool voiceOnly)
{
    if (adminsOnly() || m_blockedByMe)
        co_return;
    // A voice note leaves the typed text in the composer for a later message.
    const QString text = voiceOnly ? QString() : m_composerText.trimmed();
    // One thing at a time: sending, picking and recording each set a flag that keeps a send out.
    // m_userId is tested here because sendEdit() and sendBatch() read it unchecked.
    if (m_sending || m_preparing || m_recording || !m_userId)
        co_return;
    // A voice note is always a new message; an edit needs text of its own.
    const bool editing = m_editTarget && !voiceOnly;
    // A new message may be just a file or a listing, while an edit with an emptied composer does
    // nothing.
    const bool something = editing ? !text.isEmpty() : (!text.isEmpty() || m_pendingBytes || m_pendingListing);
    if (!something)
        co_return;
    // Set before the first wait, so a second tap returns above. sendEdit() and sendBatch() clear
    // it at their end.
    m_sending = true;
    redraw();
    if (editing)
        co_await sendEdit(text);
    else
        co_await sendBatch(text, voiceOnly);
}

QCoro::Task<> ConversationScreen::sendEdit(QString text)
{
    QPointer self(this);
    auto tasks = m_tasks;
    // Held because a reply started during the wait clears m_editTarget.
    const MessageRow target = m_editTarget;
    try {
        const QString oldBody = target->value(QStringLiteral("body")).toString();
        QString body = text;
        // editSelected() put only the caption in the composer, so the marker is rebuilt from the
        // old body; without it the edit would turn a shared listing into plain text.
        if (const std::optional<ListingReference> listing = sharedListing(oldBody))
            body = listingMessage(listing->kind, listing->id, text);
        requireBodyLength(body);
        const QueuedTask task = co_await tasks->editDMMessage(*m_userId, id(), rowId(*target), body);
        if (self) {
            // The row changes only once the edit is queued, so a failure up to here leaves nothing
            // to put back. A later refusal is undone by revertRefused() from this entry.
            m_unconfirmed.insert(task.id(), {rowId(*target), QStringLiteral("body"), oldBody, body});
            target->insert(QStringLiteral("body"), body);
            // The search reads texts kept with the row and could otherwise go on finding the old
            // body.
            target->forgetSearchTexts();
            if (m_editTarget == target)
                m_editTarget.reset();
            clearComposerIfStill(text);
        }
    } catch (...) {
        rethrowIfCancelled(std::current_exception());
        if (self)
            m_loadError = chatFailureDetails(std::current_exception());
    }
    if (!self)
        co_return;
    m_sending = false;
    redraw();
}

QCoro::Task<> ConversationScreen::sendBatch(QString text, bool voiceOnly)
{
    QPointer self(this);
    auto tasks = m_tasks;
    const QString userId = *m_userId;
    const QString conversationId = id();
    // One reply for the whole batch: every file of it answers the same message.
    const std::optional<QJsonObject> reply =
        m_replyTarget ? std::optional<QJsonObject>(replyBrief(*m_replyTarget)) : std::nullopt;
    // The text goes with the first message only. "Hi" with three photos gives three messages: the
    // first with "Hi", the other two without text.
    QString passText = text;
    // The list goes to the newest message at the tap and stays there while the send is queued,
    // so the sent row shows as it lands; a move the user makes meanwhile is left alone.
    Q_EMIT scrollToNewestRequested();
    try {
        // The first pass runs even without a file, for a text or a listing alone; each further one
        // sends a waiting photo.
        do {
            const QString body = withListing(m_pendingListing, passText);
            requireBodyLength(body);
            const QueuedTask task =
                co_await tasks->sendDMTextMessage(conversationId, body, userId, m_pendingBytes, m_pendingName, reply);
            if (!self)
                co_return;
            const QJsonValue result = task.value(QStringLiteral("result"));
            // A task marked as not persisted is shown from its result at once. A task without that
            // mark is not placed here, since a missing value does not equal false.
            if (task.value(QStringLiteral("persisted")) == QJsonValue(false) && result.isObject())
                placeSentMessage(m_messages, result.toObject(), task.id());
            if (!voiceOnly)
                clearComposerIfStill(passText);
            // The pending parts are cleared only after the message is queued, so after a failure
            // the present file and those behind it are still there. If the second of three photos
            // fails, the second and third remain.
            m_pendingListing.reset();
            m_replyTarget.reset();
            m_voicePending = false;
            m_pendingBytes.reset();
            m_pendingName.reset();
            if (!m_morePhotos.isEmpty()) {
                const auto next = m_morePhotos.takeFirst();
                m_pendingName = next.first;
                m_pendingBytes = next.second;
            }
            m_loadError.reset();
            redraw();
            passText.clear();
        } while (m_pendingBytes);
        co_await mergeOutbox();
    } catch (...) {
        rethrowIfCancelled(std::current_exception());
        if (self)
            m_loadError = chatFailureDetails(std::current_exception());
    }
    if (!self)
        co_return;
    m_sending = false;
    redraw();
}

// ---- Attachments ----

QCoro::Task<> ConversationScreen::pickAttachment(QString source)
{
    if (m_sending || m_preparing || m_recording || m_blockedByMe)
        co_return;
    QPointer self(this);
    // Held from the dialog to the finished read, so that neither a send nor a recording starts on
    // a half chosen file.
    m_preparing = true;
    redraw();
    try {
        const QList<QPair<QString, QByteArray>> files = co_await pickFiles(source);
        if (!self)
            co_return;
        // No files means that nothing was chosen; a file already pending is kept.
        if (!files.isEmpty()) {
            // All files are checked before the first is taken over: one wrong file refuses the
            // whole choice and leaves the pending one as it was.
            for (const auto &[name, bytes] : files) {
                if (source == QLatin1String("video") && !isChatVideo(name))
                    throw ChatSendRefusal(kNotAVideoText);
                if (bytes.isEmpty() || bytes.size() > kMaxAttachmentBytes || !isChatAttachment(name))
                    throw ChatSendRefusal(kUnsupportedFileText);
            }
            // The first file becomes the pending one and the rest wait in m_morePhotos, from which
            // sendBatch() takes them one by one. A voice note waiting until now is replaced.
            m_pendingName = files.first().first;
            m_pendingBytes = files.first().second;
            m_voicePending = false;
            m_morePhotos = files.mid(1);
        }
    } catch (...) {
        rethrowIfCancelled(std::current_exception());
        if (self)
            m_loadError = chatFailureDetails(std::current_exception());
    }
    if (!self)
        co_return;
    m_preparing = false;
    redraw();
}

// The sources "video" and "file" give one file from the dialog, "camera" gives one photo, and
// other values give up to kMaxPhotos from the image picker. The list is empty when nothing was
// chosen or the page has gone.
QCoro::Task<QList<QPair<QString, QByteArray>>> ConversationScreen::pickFiles(QString source)
{
    QPointer self(this);
    QList<QPair<QString, QByteArray>> out;
    if (source == QLatin1String("video") || source == QLatin1String("file")) {
        const bool video = source == QLatin1String("video");
        OpenFileRequest request{video ? QStringLiteral("Choose a video") : QStringLiteral("Choose a file"),
                                video ? kVideoExtensions : chatAttachmentExtensions()};
        auto choosing = platform<FileDialogs>().openFile(std::move(request));
        const std::optional<QString> path = co_await std::move(choosing);
        if (!path || !self)
            co_return out;
        QByteArray bytes = co_await readChosenFile(*path, video ? kVideoTooLargeText : kFileTooLargeText);
        out.append({evidenceFileName(*path), std::move(bytes)});
        co_return out;
    }

    const ImagePickOptions options{kPhotoMaxSide, kPhotoMaxSide, kPhotoQuality, false,
                                   source == QLatin1String("camera") ? 0 : kMaxPhotos};
    QList<PickedFile> picked;
    ImagePicker &picker = platform<ImagePicker>();
    if (source == QLatin1String("camera")) {
        auto taking = picker.pickImage(ImageSource::Camera, options);
        if (std::optional<PickedFile> photo = co_await std::move(taking))
            picked.append(std::move(*photo));
    } else {
        auto choosing = picker.pickMultiImage(options);
        picked = co_await std::move(choosing);
    }
    if (!self)
        co_return out;
    // The list is cut here as well, so the limit holds even if the picker returns more.
    picked = picked.mid(0, kMaxPhotos);
    for (const PickedFile &file : std::as_const(picked)) {
        // A photo that is not yet in memory is measured on disk before the review.
        if (!file.bytes && QFileInfo(file.path).size() > kMaxAttachmentBytes)
            throw ChatSendRefusal(kFileTooLargeText);
    }
    auto reviewing = reviewPhotoFiles(this, picked);
    const QList<PickedFile> kept = co_await std::move(reviewing);
    if (!self)
        co_return out;
    for (const PickedFile &file : kept.mid(0, kMaxPhotos)) {
        // A photo without bytes becomes an empty entry, which pickAttachment() refuses.
        const QByteArray bytes = file.bytes.value_or(QByteArray());
        if (bytes.size() > kMaxAttachmentBytes)
            throw ChatSendRefusal(kFileTooLargeText);
        // Only the name after the last separator of either kind: no local folder leaves the device.
        out.append({evidenceFileName(file.name.isEmpty() ? file.path : file.name), bytes});
    }
    co_return out;
}

// ---- Voice notes ----

QCoro::Task<> ConversationScreen::startRecording()
{
    if (m_sending || m_preparing || m_recording || m_blockedByMe)
        co_return;
    QPointer self(this);
    auto recorder = m_recorder;
    m_preparing = true;
    redraw();
    try {
        if (!co_await recorder->requestPermission())
            throw VoiceRecordingPermissionException();
        co_await recorder->start(QStringLiteral("audio"));
        if (!self) {
            // The page went away while the recorder was starting, so nobody is left to stop it.
            startDetached(recorder->cancel());
            co_return;
        }
        m_recording = true;
        m_recordingSeconds = 0;
        m_recordingStartedAt = Clock::current().nowMs();
        m_loadError.reset();
        m_recordingTicker = Clock::current().createTimer();
        connect(m_recordingTicker.get(), &ClockTimer::timeout, this, [this] {
            if (!m_recordingStartedAt)
                return;
            // Worked out from the start time and not by counting ticks, so late ticks add no
            // error. Started at 10000 ms, a tick at 13900 ms gives 3 seconds.
            m_recordingSeconds = int((Clock::current().nowMs() - *m_recordingStartedAt) / 1000);
            redraw();
        });
        m_recordingTicker->start(std::chrono::seconds(1));
    } catch (...) {
        rethrowIfCancelled(std::current_exception());
        qCWarning(lcMedia) << "Could not start a voice note:" << chatFailureDetails(std::current_exception());
        // The page shows one fixed sentence, also for a refused permission; the cause goes to the
        // log.
        if (self)
            m_loadError = kRecordingStartText;
    }
    if (!self)
        co_return;
    m_preparing = false;
    redraw();
}

QCoro::Task<> ConversationScreen::stopRecording()
{
    // m_recording stays true until the end, so it is m_preparing that turns a second stop away.
    if (!m_recording || m_preparing)
        co_return;
    QPointer self(this);
    auto recorder = m_recorder;
    stopTicker();
    m_preparing = true;
    redraw();
    // Declared outside the try so that the file can be deleted after a failure too.
    std::optional<QString> path;
    try {
        const std::optional<RecordedVoiceNote> note = co_await recorder->stop();
        if (!note)
            throw StateException(QStringLiteral("The recording left no file."));
        path = note->path();
        // The size on disk is checked first, so that an oversized recording is not read into
        // memory; the bytes are checked again after the read.
        if (QFileInfo(*path).size() > kMaxAttachmentBytes)
            throw StateException(QStringLiteral("The recording is too large."));
        const QByteArray bytes = co_await note->readAsBytes();
        if (bytes.isEmpty() || bytes.size() > kMaxAttachmentBytes)
            throw StateException(QStringLiteral("The recording is empty or too large."));
        if (self) {
            m_pendingBytes = bytes;
            m_pendingName = QStringLiteral("audio_%1.ogg").arg(Clock::current().nowMs());
            m_voicePending = true;
            // Photos left from an earlier choice would otherwise follow the voice note in
            // sendBatch().
            m_morePhotos.clear();
        }
    } catch (...) {
        rethrowIfCancelled(std::current_exception());
        qCWarning(lcMedia) << "Could not keep a voice note:" << chatFailureDetails(std::current_exception());
        if (self)
            m_loadError = kRecordingSaveText;
    }
    // The voice note lives on in memory only.
    if (path) {
        // This runs with the page gone as well. A failed deletion is only logged and does not cost
        // the user the note.
        try {
            removeVoiceCache(*path);
        } catch (...) {
            qCWarning(lcMedia) << "Could not delete a recording file:" << chatFailureDetails(std::current_exception());
        }
    }
    if (!self)
        co_return;
    m_recording = false;
    m_preparing = false;
    redraw();
}

QCoro::Task<> ConversationScreen::cancelRecording()
{
    QPointer self(this);
    auto recorder = m_recorder;
    stopTicker();
    try {
        co_await recorder->cancel();
    } catch (...) {
        rethrowIfCancelled(std::current_exception());
        qCWarning(lcMedia) << "Could not cancel a voice note:" << chatFailureDetails(std::current_exception());
    }
    if (!self)
        co_return;
    // Cleared even if the recorder failed to cancel; otherwise sending and picking would stay
    // blocked.
    m_recording = false;
    redraw();
}

void ConversationScreen::discardVoice()
{
    // m_morePhotos needs no clearing here, since stopRecording() emptied it when it kept the note.
    m_voicePending = false;
    m_pendingBytes.reset();
    m_pendingName.reset();
    redraw();
}

// ---- Locations ----

QCoro::Task<> ConversationScreen::shareLocation()
{
    if (m_sending || m_preparing || m_recording || m_blockedByMe || adminsOnly() || !m_userId)
        co_return;
    QPointer self(this);
    auto tasks = m_tasks;
    auto choosing = ShareLocationScreen::open(this);
    const std::optional<LatLng> point = co_await std::move(choosing);
    // Choosing a point may take a while, so the block and the user id are tested again.
    if (!self || !point || m_blockedByMe || !m_userId)
        co_return;
    m_sending = true;
    redraw();
    try {
        const QString body = chatLocationMessage(*point);
        // No file, listing or reply goes along, and what waits in the composer stays there.
        const QueuedTask task = co_await tasks->sendDMTextMessage(id(), body, *m_userId);
        if (!self)
            co_return;
        const QJsonValue result = task.value(QStringLiteral("result"));
        if (result.isObject())
            placeSentMessage(m_messages, result.toObject(), task.id());
        co_await mergeOutbox();
    } catch (...) {
        rethrowIfCancelled(std::current_exception());
        if (self)
            m_loadError = chatFailureDetails(std::current_exception());
    }
    if (!self)
        co_return;
    m_sending = false;
    redraw();
}

} // namespace nestova

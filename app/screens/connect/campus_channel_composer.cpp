// The composer of the channel screen, for the channel's admins: drafts of photos, a video, a
// document or a voice note, their upload and publication one update per file, locations and
// polls.

#include "app/screens/connect/campus_channel_screen.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include "app/screens/chat/chat_video_screen.h"
#include "app/screens/chat/create_poll_screen.h"
#include "app/screens/chat/dm_audio_preview.h"
#include "app/screens/chat/dm_composer.h"
#include "app/screens/chat/dm_message_parts.h"
#include "app/screens/chat/share_location_screen.h"
#include "app/screens/shared/image_preview_screen.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/data/local_cache_service.h"
#include "app/services/media/voice_recording_service.h"
#include "app/utils/chat_file_kinds.h"
#include "app/utils/chat_location.h"
#include "app/utils/failures.h"
#include "app/utils/url_path.h"
#include "app/utils/worker_task.h"
#include "app/widgets/campus_error.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/file_dialogs.h"
#include "engine/image_picker.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/theme/theme_scope.h"
#include "app/utils/whole_number.h"
#include "app/widgets/page_text.h"
#include "app/utils/image_decoder.h"

namespace nestova {

namespace {

// A choice the composer refuses with its own sentence, shown as a snack bar.
class ChannelPickRefusal : public NestovaException {
public:
    // The sentence is both the message and the whole of details(), so the user sees it without the
    // exception's type name in front.
    explicit ChannelPickRefusal(QString message) : NestovaException(QStringLiteral("ChannelPickRefusal"), std::move(message)) {}
    QString details() const override { return message(); }
};

// Lower-case and without dots, because the entries are compared with what draftExtension returns.
// The same list filters the file dialog and checks the chosen name afterwards.
const QStringList kChannelVideoExtensions{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("webm"),
                                          QStringLiteral("m4v")};

// Ids come in JSON as text or as a number, and both become text here. Null, a missing key or any
// other type gives an empty string, which publish treats as a failed upload when it reads a file
// id.
QString composerIdText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    // Going through an integer keeps all the digits: formatting the double 1234567 directly would
    // give "1.23457e+06", not "1234567".
    if (value.isDouble())
        return QString::number(wholeNumber<qint64>(value.toDouble()));
    return {};
}

// The extension after the last dot, lower-cased; none without a dot.
QString draftExtension(const QString &name)
{
    // "Report.PDF" gives "pdf" and "archive.tar.gz" gives "gz". "notes." has a dot but nothing
    // after it, so it gives an empty string, which acceptedDraftName refuses.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

bool acceptedDraftName(const QString &name)
{
    const QString extension = draftExtension(name);
    return !extension.isEmpty() && chatAttachmentExtensions().contains(extension);
}

// A draft gets this id once, when it is made, and keeps it through failed sends, so every attempt
// to publish the same draft carries the same id. It also identifies the draft in the preview's
// key.
QString newClientId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Reads a chosen file off the UI thread. Its size is checked first, so an oversized file is
// never read; a file that grew after the check still fails.
QCoro::Task<QByteArray> readDraftFile(QString path, QString tooLarge)
{
    // This is a plain function and not a coroutine, so an oversized file throws at the call
    // itself, before there is a task to await. A missing file has size 0 here and fails later,
    // when it is opened.
    if (QFileInfo(path).size() > CampusChannelScreen::kMaxDraftBytes)
        throw ChannelPickRefusal(tooLarge);
    // Both strings are captured by value, because the parameters are gone once this function has
    // returned and the worker may still be running.
    return runOnWorker([path, tooLarge] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw StateException(QStringLiteral("Could not read the chosen file."));
        // Asking for one byte more than the limit tells a file of exactly the limit, which is
        // accepted, from a longer one, without reading the rest of it.
        const QByteArray bytes = file.read(CampusChannelScreen::kMaxDraftBytes + 1);
        if (bytes.size() > CampusChannelScreen::kMaxDraftBytes)
            throw ChannelPickRefusal(tooLarge);
        return bytes;
    });
}

// Whether a failed request ended without the server's answer (a time-out, a dropped or refused
// connection, an unreadable reply): the server may have done what was asked.
bool endedWithoutAnswer(std::exception_ptr failure)
{
    // Rethrowing is the way to look at the type of a stored exception. Only an
    // AccommodationException with a status code proves that the server answered; any other failure
    // counts as unanswered, so that a file the server may be using is not discarded.
    try {
        std::rethrow_exception(failure);
    } catch (const AccommodationException &error) {
        return !error.statusCode().has_value();
    } catch (...) {
        return true;
    }
}

// The first draft's row: a thumbnail or icon, its label, the count, and "Remove attachment".
class ChannelDraftRow : public QWidget {
public:
    // The file name decides the look: audio gets a player, a decodable photo a thumbnail, anything
    // else an icon. With an empty onOpen the row shows no hand cursor and ignores clicks. The
    // count appears only beside a thumbnail or icon.
    ChannelDraftRow(const ChannelDraft &draft, int count, std::function<void()> onOpen, std::function<void()> onRemove,
                    bool busy)
        : m_onOpen(std::move(onOpen))
    {
        setObjectName(QStringLiteral("channelDraftPreview"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 8, 8);
        row->setSpacing(12);
        const MaterialTheme theme = ThemeScope::of(this);
        const QColor ink = QColor::fromRgba(theme.scheme.onSurfaceVariant);
        if (isChatAudio(draft.name)) {
            // The player may ask for the bytes long after this constructor has returned, so the
            // loader holds its own copy and not the draft reference.
            const QByteArray bytes = draft.bytes;
            auto *player = new DmAudioPreview([bytes] {
                // The bytes go in as a parameter, which is copied into the coroutine's frame.
                // Captures would stay in the lambda object, which is a temporary here and dies
                // before the task is finished with.
                return [](QByteArray kept) -> QCoro::Task<QByteArray> { co_return kept; }(bytes);
            }, draft.name, true);
            player->setObjectName(draft.clientId);
            row->addWidget(player, 1);
        } else {
            auto *thumb = new QLabel;
            thumb->setObjectName(QStringLiteral("channelDraftThumb"));
            thumb->setFixedSize(48, 48);
            thumb->setAlignment(Qt::AlignCenter);
            // Stays null for a file that is not a photo and for a photo that cannot be decoded;
            // both then fall through to the icon branch.
            QImage image;
            if (isChatPhoto(draft.name))
                image = ImageDecoder::decode(draft.bytes, QSize(96, 96), ImageFit::Cover); // the user's own draft
            if (!image.isNull()) {
                QPixmap rounded(48, 48);
                rounded.fill(Qt::transparent);
                QPainter painter(&rounded);
                painter.setRenderHint(QPainter::Antialiasing);
                QPainterPath clip;
                clip.addRoundedRect(QRectF(0, 0, 48, 48), 8, 8);
                painter.setClipPath(clip);
                painter.drawImage(QRect(0, 0, 48, 48), image.scaled(48, 48, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
                // Painting has to end before the pixmap is handed to the label, since a pixmap
                // should not be copied while a painter is active on it.
                painter.end();
                thumb->setPixmap(rounded);
            } else {
                // A photo reaches this choice only when its decoding failed.
                const QString icon = isChatPhoto(draft.name) ? QStringLiteral("image")
                                   : isChatVideo(draft.name) ? QStringLiteral("play_circle")
                                                             : QStringLiteral("description");
                thumb->setPixmap(AppFonts::icon(icon, ink, 28).pixmap(28, 28));
            }
            row->addWidget(thumb);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(2);
            auto *title = plainLabel(chatAttachmentLabel(draft.name));
            title->setObjectName(QStringLiteral("channelDraftTitle"));
            // Plain text keeps a file name that contains markup, such as "<b>x</b>", from being
            // rendered as formatting.
            title->setTextFormat(Qt::PlainText);
            title->setText(title->fontMetrics().elidedText(chatAttachmentLabel(draft.name), Qt::ElideRight, 360));
            // The plural can say "photos" because only the photo branch of chooseDrafts returns
            // more than one draft; a video, a document and a voice note each make a single one.
            auto *subtitle = new QLabel(count == 1 ? QStringLiteral("Ready to send")
                                                   : QString::number(count) + QStringLiteral(" photos selected"));
            subtitle->setObjectName(QStringLiteral("channelDraftSubtitle"));
            subtitle->setProperty("textStyle", "muted");
            texts->addWidget(title);
            texts->addWidget(subtitle);
            row->addLayout(texts, 1);
            if (m_onOpen)
                setCursor(Qt::PointingHandCursor);
        }
        m_remove = new QToolButton;
        m_remove->setObjectName(QStringLiteral("channelDraftRemove"));
        m_remove->setToolTip(QStringLiteral("Remove attachment"));
        m_remove->setAccessibleName(QStringLiteral("Remove attachment"));
        m_remove->setIcon(AppFonts::icon(QStringLiteral("close"), ink, 20));
        m_remove->setAutoRaise(true);
        // A row does not follow later changes of the busy state. The state is part of the key in
        // preview(), which builds a new row when it changes.
        m_remove->setEnabled(!busy);
        connect(m_remove, &QToolButton::clicked, this, [onRemove = std::move(onRemove)] {
            if (onRemove)
                onRemove();
        });
        row->addWidget(m_remove);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QWidget::mouseReleaseEvent(event);
        // A press that is dragged off the row and released outside it does not open anything.
        if (event->button() == Qt::LeftButton && m_onOpen && rect().contains(event->position().toPoint()))
            m_onOpen();
    }

private:
    std::function<void()> m_onOpen;
    QToolButton *m_remove = nullptr;
};

} // namespace

// ---- Choosing ----

QCoro::Task<> CampusChannelScreen::pick(bool document, bool video)
{
    // A choice starts only from an empty draft list, so drafts of different kinds are never mixed
    // and a second dialog cannot open over the first.
    if (m_busy || m_picking || m_recording || !m_drafts.isEmpty())
        co_return;
    QPointer self(this);
    // Set before the first await, so that publishing, recording or another pick is refused while
    // the dialog is open. updateComposer also shows it as busy.
    m_picking = true;
    redraw();
    std::exception_ptr failure;
    try {
        auto choosing = chooseDrafts(document, video);
        QList<ChannelDraft> chosen = co_await std::move(choosing);
        if (self)
            m_drafts.append(chosen);
    } catch (...) {
        // A catch block may not contain co_await, so the failure is stored and handled below,
        // after the flag has been reset.
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (!self)
        co_return;
    m_picking = false;
    redraw();
    if (!failure)
        co_return;
    try {
        // Rethrown once more only to sort it by type: a refusal becomes a snack bar with its own
        // sentence, while anything else falls out of the block to campusError, which must be
        // awaited outside the handler.
        std::rethrow_exception(failure);
    } catch (const ChannelPickRefusal &refusal) {
        showSnack(refusal.message());
        co_return;
    } catch (...) {
    }
    co_await campusError(this, failure);
}

// Returns an empty list when the dialog is dismissed or the screen has closed meanwhile, and
// throws when a file is refused. The selection is accepted or refused as a whole: one bad photo
// among five leaves no drafts at all.
QCoro::Task<QList<ChannelDraft>> CampusChannelScreen::chooseDrafts(bool document, bool video)
{
    QPointer self(this);
    QList<QPair<QString, QByteArray>> items;
    // The video flag wins when both are set; with neither set, the photo picker is used.
    if (video || document) {
        OpenFileRequest request{video ? QStringLiteral("Choose a video") : QStringLiteral("Choose a file"),
                                video ? kChannelVideoExtensions : chatAttachmentExtensions()};
        auto asking = platform<FileDialogs>().openFile(std::move(request));
        const std::optional<QString> path = co_await std::move(asking);
        if (!path || !self)
            co_return {};
        const QString name = pickedFileName(*path);
        // A video's size is checked before it is read and before its extension.
        if (QFileInfo(*path).size() > kMaxDraftBytes)
            throw ChannelPickRefusal(video ? kVideoTooLargeText : kFileTooLargeText);
        // The dialog's filter is not relied on: the extension of the returned name is checked
        // again here.
        if (video && !kChannelVideoExtensions.contains(draftExtension(name)))
            throw ChannelPickRefusal(kNotAVideoText);
        auto reading = readDraftFile(*path, video ? kVideoTooLargeText : kFileTooLargeText);
        QByteArray bytes = co_await std::move(reading);
        if (!self)
            co_return {};
        items.append({name, std::move(bytes)});
    } else {
        const ImagePickOptions options{kPhotoMaxSide, kPhotoMaxSide, kPhotoQuality, false, kMaxPhotos};
        auto choosing = platform<ImagePicker>().pickMultiImage(options);
        QList<PickedFile> picked = co_await std::move(choosing);
        if (!self)
            co_return {};
        // The picker was already given this limit; cutting its result, and the review's result
        // below, makes the limit hold whatever those two return.
        picked = picked.mid(0, kMaxPhotos);
        // Photos still on disk are measured before the review reads them.
        for (const PickedFile &file : std::as_const(picked))
            if (!file.bytes && QFileInfo(file.path).size() > kMaxDraftBytes)
                throw ChannelPickRefusal(kFileTooLargeText);
        auto reviewing = reviewPhotoFiles(this, picked);
        const QList<PickedFile> kept = co_await std::move(reviewing);
        if (!self)
            co_return {};
        for (const PickedFile &file : kept.mid(0, kMaxPhotos)) {
            // A photo that comes back without bytes becomes an empty array and is refused by the
            // common check below.
            const QByteArray bytes = file.bytes.value_or(QByteArray());
            // Measured again, because the bytes that come out of the review are what will be
            // uploaded, and the earlier check covered only files still on disk.
            if (bytes.size() > kMaxDraftBytes)
                throw ChannelPickRefusal(kFileTooLargeText);
            // Only the file's own name leaves the device, never its folder.
            items.append({pickedFileName(file.name.isEmpty() ? file.path : file.name), bytes});
        }
    }
    QList<ChannelDraft> drafts;
    for (const auto &[name, bytes] : std::as_const(items)) {
        // The common gate for all kinds: not empty, within the limit, and with an extension that
        // chat attachments accept. A video therefore has to pass both its own list and this one.
        if (bytes.isEmpty() || bytes.size() > kMaxDraftBytes || !acceptedDraftName(name))
            throw ChannelPickRefusal(kUnsupportedText);
        // No id yet means "not uploaded"; publish fills it in after the upload and uses it to skip
        // that step on a later attempt.
        drafts.append(ChannelDraft{name, std::nullopt, newClientId(), bytes});
    }
    co_return drafts;
}

// ---- Voice notes ----

QCoro::Task<> CampusChannelScreen::startRecording()
{
    if (m_busy || m_picking || m_recording || !m_drafts.isEmpty())
        co_return;
    QPointer self(this);
    // A local copy, because m_recorder cannot be read after an await if the screen has been
    // destroyed, and the recorder must still be cancelled then.
    auto recorder = m_recorder;
    // While this is set, stopRecording returns at once, so a recording cannot be stopped before it
    // has finished starting.
    m_picking = true;
    redraw();
    bool failed = false;
    try {
        co_await recorder->start(QStringLiteral("channel_audio"));
        // The screen closed while the recorder was starting. Without this cancel the recording
        // would go on with nobody left to stop it.
        if (!self) {
            startDetached(recorder->cancel());
            co_return;
        }
        m_recording = true;
        // Counting starts only after the recorder has started, so time spent waiting for it does
        // not shorten the note.
        m_recordingSeconds = 0;
        m_recordingTimer = Clock::current().createTimer();
        connect(m_recordingTimer.get(), &ClockTimer::timeout, this, [this] {
            if (!m_recording)
                return;
            ++m_recordingSeconds;
            redraw();
            // A voice note lasts at most five minutes.
            if (m_recordingSeconds >= kRecordingLimitSeconds)
                startDetached(stopRecording());
        });
        m_recordingTimer->start(std::chrono::seconds(1));
    } catch (...) {
        rethrowIfCancelled(std::current_exception());
        qCWarning(lcMedia) << "Channel: a voice note could not start";
        failed = true;
    }
    // Success and failure both pass through here, so the composer is released before the snack bar
    // appears. After a failed start m_recording was never set.
    if (!self)
        co_return;
    m_picking = false;
    redraw();
    if (failed)
        showSnack(kRecordingStartText);
}

void CampusChannelScreen::stopRecordingTimer()
{
    // Does nothing when there is no timer, so the stop and cancel paths can both call it without
    // checking.
    if (m_recordingTimer)
        m_recordingTimer->stop();
    m_recordingTimer.reset();
}

QCoro::Task<> CampusChannelScreen::stopRecording()
{
    // Reached from the stop button and from the time limit. m_recording stays true until the note
    // has been read, and m_picking turns away a second call meanwhile, so one recording yields at
    // most one draft.
    if (!m_recording || m_picking)
        co_return;
    QPointer self(this);
    auto recorder = m_recorder;
    // Stopped before the first await, so no further tick can raise the seconds or reach the limit
    // while the recorder finishes.
    stopRecordingTimer();
    m_picking = true;
    redraw();
    bool failed = false;
    std::optional<QString> path;
    try {
        const std::optional<RecordedVoiceNote> note = co_await recorder->stop();
        if (!note)
            throw StateException(QStringLiteral("No usable audio was recorded."));
        // Remembered before the size is checked, so that the file of a refused note is deleted
        // below as well.
        path = note->path();
        if (QFileInfo(*path).size() > kMaxDraftBytes)
            throw StateException(QStringLiteral("No usable audio was recorded."));
        const QByteArray bytes = co_await note->readAsBytes();
        if (bytes.isEmpty() || bytes.size() > kMaxDraftBytes)
            throw StateException(QStringLiteral("No usable audio was recorded."));
        // The name is generated from the clock: at 1700000000000 ms it is
        // "audio_1700000000000.ogg". It needs a proper extension, because the draft row chooses
        // its look by the name.
        if (self)
            m_drafts.append(ChannelDraft{QStringLiteral("audio_%1.ogg").arg(Clock::current().nowMs()), std::nullopt,
                                         newClientId(), bytes});
    } catch (...) {
        rethrowIfCancelled(std::current_exception());
        qCWarning(lcMedia) << "Channel: a voice note could not be kept";
        failed = true;
    }
    // The voice note lives on in memory only.
    if (path) {
        // Runs after success or an ordinary failure, and also when the screen has closed. A failed
        // deletion is only logged and does not cost the user the draft.
        try {
            removeVoiceCache(*path);
        } catch (...) {
            qCWarning(lcMedia) << "Channel: a recording file could not be deleted";
        }
    }
    if (!self)
        co_return;
    m_recording = false;
    m_picking = false;
    m_recordingSeconds = 0;
    redraw();
    if (failed)
        showSnack(kRecordingSaveText);
}

// Unlike the other actions it has no guard: the recorder is told to cancel even when m_recording
// is not set yet.
QCoro::Task<> CampusChannelScreen::cancelRecording()
{
    QPointer self(this);
    auto recorder = m_recorder;
    stopRecordingTimer();
    if (m_recording) {
        // The recording state is dropped before the recorder answers, so the composer leaves
        // recording mode at once and nothing of the screen is touched after the await.
        m_recording = false;
        m_recordingSeconds = 0;
        redraw();
    }
    try {
        co_await recorder->cancel();
    } catch (...) {
        rethrowIfCancelled(std::current_exception());
        qCWarning(lcMedia) << "Channel: a voice note could not be cancelled";
    }
}

// ---- Drafts ----

QWidget *CampusChannelScreen::preview()
{
    if (m_drafts.isEmpty())
        return nullptr;
    const ChannelDraft &first = m_drafts.first();
    // The key covers what the row shows: the first draft, the number of drafts and the busy state.
    // With client id "a1" and three drafts it is "a1:3:" when idle and "a1:3:b" when busy. While
    // it is unchanged the same widget is returned, so an update every second does not rebuild the
    // row.
    const QString key = first.clientId + QLatin1Char(':') + QString::number(m_drafts.size()) + (m_busy ? QStringLiteral(":b") : QStringLiteral(":"));
    if (m_preview && m_previewKey == key)
        return m_preview;
    QPointer self(this);
    std::function<void()> open;
    if (isChatVideo(first.name)) {
        // Name and bytes are copied into the callback, since the draft may have left the list by
        // the time the row is clicked.
        const QString name = first.name;
        const QByteArray bytes = first.bytes;
        open = [self, name, bytes] {
            if (!self)
                return;
            if (Navigator *navigator = Navigator::of(self)) {
                auto *player = new ChatVideoScreen(name, [bytes] {
                    return [](QByteArray kept) -> QCoro::Task<QByteArray> { co_return kept; }(bytes);
                });
                // The wrapper awaits the push and drops its QVariant, turning it into the plain
                // task that is started detached here.
                startDetached([](QCoro::Task<QVariant> showing) -> QCoro::Task<> { co_await std::move(showing); }(
                    navigator->push(player, QStringLiteral("ChatVideoScreen"))));
            }
        };
    }
    auto *row = new ChannelDraftRow(first, int(m_drafts.size()), std::move(open), [self] {
        if (self)
            startDetached(self->removeDraft());
    }, m_busy);
    m_preview = row;
    m_previewKey = key;
    return row;
}

// Removes all the drafts, though the row shows only the first. Files already uploaded are
// discarded on the server first, and the local list is cleared only when every one of those calls
// succeeded; after a failure the drafts stay and the error is shown.
QCoro::Task<> CampusChannelScreen::removeDraft()
{
    if (m_busy || m_drafts.isEmpty())
        co_return;
    QPointer self(this);
    CampusApi api = m_api;
    const QString channel = channelId();
    // The loop walks a copy, because the member list could change or vanish with the screen during
    // an await.
    const QList<ChannelDraft> drafts = m_drafts;
    std::exception_ptr failure;
    try {
        for (const ChannelDraft &draft : drafts) {
            // A file whose publication may have reached the server stays there.
            if (draft.id && !draft.outcomeUnknown)
                co_await api.discardFile(channel, *draft.id);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (!self)
        co_return;
    if (failure) {
        co_await campusError(this, failure);
        co_return;
    }
    m_drafts.clear();
    redraw();
}

// ---- Sending ----

QCoro::Task<> CampusChannelScreen::publish()
{
    if (!canAdmin() || m_busy || m_picking || m_recording)
        co_return;
    // The text is taken once, at the start. What the user types during the upload is not part of
    // this send.
    QString text = m_composerController->toPlainText().trimmed();
    if (text.isEmpty() && m_drafts.isEmpty())
        co_return;
    m_busy = true;
    redraw();
    QPointer self(this);
    // Everything needed after an await is copied up front, so the steps that run with the screen
    // already gone do not touch its members.
    CampusApi api = m_api;
    const std::shared_ptr<SocialApi> social = m_api.sharedSocial();
    const std::shared_ptr<LocalCacheService> cache = m_cache;
    const QString channel = channelId();
    const std::optional<QString> replyToId =
        m_replyTarget ? std::optional<QString>(composerIdText(m_replyTarget->value(QStringLiteral("id")))) : std::nullopt;
    // Clears the field only if it still holds what was sent: after sending "Hello", a field that
    // now reads "Hello all" is kept. It uses the screen directly, so it may be called only after
    // self has been checked.
    const auto clearComposerIfStill = [this](const QString &sent) {
        if (m_composerController->toPlainText().trimmed() == sent)
            m_composerController->setPlainText(QString());
    };
    std::exception_ptr failure;
    try {
        if (!m_drafts.isEmpty()) {
            // Each pass uploads the first draft, caches its bytes, publishes it and removes it. A
            // failure leaves that draft and the ones behind it in the list, so the next send goes
            // on from there.
            while (!m_drafts.isEmpty()) {
                // A copy, because a reference into the list would not survive the awaits if the
                // screen closed. The new file id is therefore written both to the copy and to the
                // list.
                ChannelDraft draft = m_drafts.first();
                if (!draft.id) {
                    auto uploading = social->api().request(QStringLiteral("POST"),
                                                           idPath(QStringLiteral("/social/channels"), channel, QStringLiteral("/files")),
                                                           RequestOptions().withJsonText(channelFileUploadBody(draft.name, draft.bytes)));
                    const QJsonObject reply = co_await std::move(uploading);
                    const QString fileId = composerIdText(reply.value(QStringLiteral("id")));
                    // Without an id the file could be neither published nor discarded, so such a
                    // reply counts as a failed upload.
                    if (fileId.isEmpty())
                        throw FormatException(QStringLiteral("The upload's reply has no file id."));
                    if (!self) {
                        // Nobody holds this upload any more: it would never be posted.
                        startDetached([](CampusApi campus, QString channelId, QString id) -> QCoro::Task<> {
                            try {
                                co_await campus.discardFile(channelId, id);
                            } catch (...) {
                                // Other errors are swallowed here, as no screen is left to show
                                // them.
                                rethrowIfCancelled(std::current_exception());
                            }
                        }(api, channel, fileId));
                        co_return;
                    }
                    draft.id = fileId;
                    m_drafts.first().id = fileId;
                }
                if (m_userId) {
                    // The bubble of the published update finds the bytes here and fetches nothing.
                    const QByteArray bytes = draft.bytes;
                    auto caching = cache->attachment(*m_userId, channel, *draft.id, [bytes] {
                        return [](QByteArray kept) -> QCoro::Task<QByteArray> { co_return kept; }(bytes);
                    });
                    // If caching throws, nothing has been published yet; the draft keeps its file
                    // id, and the next send starts after the upload.
                    co_await std::move(caching);
                    if (!self)
                        co_return;
                }
                // Publication has its own capture, apart from the outer one, because only a
                // failure at this step leaves it open whether the server has the update.
                std::exception_ptr publishing;
                try {
                    co_await api.publishFile(channel, text, *draft.id, draft.clientId, replyToId);
                } catch (...) {
                    publishing = std::current_exception();
                }
                rethrowIfCancelled(publishing);
                if (!self)
                    co_return;
                if (publishing) {
                    // Remembered for the release and "Remove attachment": an update the server
                    // may hold keeps its file.
                    if (!m_drafts.isEmpty() && m_drafts.first().clientId == draft.clientId)
                        m_drafts.first().outcomeUnknown = endedWithoutAnswer(publishing);
                    std::rethrow_exception(publishing);
                }
                m_drafts.removeFirst();
                redraw();
                // Done after every file and not at the end: if the second of three files fails,
                // the text is already gone from the field and the next send does not repeat it.
                // For later files the sent text is empty, so anything newly typed stays.
                clearComposerIfStill(text);
                // Only the first file carries the text; every file answers the same update.
                text.clear();
            }
        } else {
            co_await api.publish(channel, text, replyToId);
            if (!self)
                co_return;
            clearComposerIfStill(text);
        }
        if (self) {
            // Reset only when everything went out, so the files left after a failure still answer
            // the same update on the next send.
            m_replyTarget.reset();
            startDetached(load());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (!self)
        co_return;
    // The composer is released before the error is awaited, so it does not stay blocked while the
    // error is showing.
    m_busy = false;
    redraw();
    if (failure)
        co_await campusError(this, failure);
}

QCoro::Task<> CampusChannelScreen::shareLocation()
{
    if (!canAdmin() || m_busy || m_picking || m_recording)
        co_return;
    QPointer self(this);
    auto choosing = ShareLocationScreen::open(this);
    const std::optional<LatLng> point = co_await std::move(choosing);
    // Admin rights are checked again, since they may have changed while the location screen was
    // open. Busy is set only after a point is chosen, so backing out leaves nothing to undo.
    if (!point || !self || !canAdmin())
        co_return;
    m_busy = true;
    redraw();
    CampusApi api = m_api;
    const std::optional<QString> replyToId =
        m_replyTarget ? std::optional<QString>(composerIdText(m_replyTarget->value(QStringLiteral("id")))) : std::nullopt;
    std::exception_ptr failure;
    try {
        // A location travels as the text of an ordinary update. Drafts and text waiting in the
        // composer are not touched.
        const QString body = chatLocationMessage(*point);
        co_await api.publish(channelId(), body, replyToId);
        if (self) {
            m_replyTarget.reset();
            startDetached(load());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (!self)
        co_return;
    m_busy = false;
    redraw();
    if (failure)
        co_await campusError(this, failure);
}

// Catches nothing itself: a failure goes through the returned task to the poll editor, which
// supplied both the poll and its client id.
QCoro::Task<> CampusChannelScreen::publishPoll(QJsonObject poll, QString clientId)
{
    QJsonObject body{{QStringLiteral("poll"), poll}, {QStringLiteral("clientId"), clientId}};
    if (m_replyTarget)
        body.insert(QStringLiteral("replyToId"), composerIdText(m_replyTarget->value(QStringLiteral("id"))));
    const std::shared_ptr<SocialApi> social = m_api.sharedSocial();
    auto sending = social->api().request(QStringLiteral("POST"),
                                         idPath(QStringLiteral("/social/channels"), channelId(), QStringLiteral("/updates")),
                                         RequestOptions().withBody(body));
    co_await std::move(sending);
}

QCoro::Task<> CampusChannelScreen::createPoll()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    QPointer self(this);
    // The editor sends the poll through this callback while it is still open. The push below
    // completes later, with the editor's result.
    auto *editor = new CreatePollScreen([self](QJsonObject poll, QString clientId) {
        return [](QPointer<CampusChannelScreen> screen, QJsonObject given, QString id) -> QCoro::Task<> {
            // Throwing makes the submission fail visibly to the editor; a plain return would look
            // like a poll that had been sent.
            if (!screen)
                throw StateException(QStringLiteral("The channel is closed."));
            co_await screen->publishPoll(std::move(given), std::move(id));
        }(self, std::move(poll), std::move(clientId));
    });
    auto showing = navigator->push(editor, QStringLiteral("CreatePollScreen"));
    const QVariant result = co_await std::move(showing);
    // An invalid or false result means no poll was created, so the reply target is kept and
    // nothing is reloaded.
    if (!self || !result.toBool())
        co_return;
    m_replyTarget.reset();
    redraw();
    startDetached(load());
}

// ---- The composer's wiring ----

void CampusChannelScreen::updateComposer()
{
    if (!m_composer)
        return;
    // The callbacks live in the composer and start detached tasks, so each one checks this pointer
    // before using the screen. All parameters are built anew from the current state on each call.
    QPointer self(this);
    DmComposer::Params params;
    params.controller = m_composerController;
    params.onSend = [self] {
        if (self)
            startDetached(self->publish());
    };
    params.onStartRecording = [self] {
        if (self)
            startDetached(self->startRecording());
    };
    params.onStopRecording = [self] {
        if (self)
            startDetached(self->stopRecording());
    };
    params.onCancelRecording = [self] {
        if (self)
            startDetached(self->cancelRecording());
    };
    params.onPickPhotos = [self](bool) {
        if (self)
            startDetached(self->pick(false));
    };
    params.onPickVideo = [self] {
        if (self)
            startDetached(self->pick(false, true));
    };
    params.onPickDocuments = [self] {
        if (self)
            startDetached(self->pick(true));
    };
    params.onShareLocation = [self] {
        if (self)
            startDetached(self->shareLocation());
    };
    params.onCreatePoll = [self] {
        if (self)
            startDetached(self->createPoll());
    };
    params.onAskQuestion = [self] {
        if (self)
            startDetached(self->openSpillBox(true, std::nullopt, true));
    };
    params.onOpenSpillBox = [self] {
        if (self)
            startDetached(self->openSpillBox(false, std::nullopt));
    };
    params.questionBadge = m_pendingQuestions;
    params.spillBoxBadge = m_pendingSpills;
    // The composer knows one busy state; choosing files and starting or stopping a recording count
    // the same as sending.
    params.busy = m_busy || m_picking;
    params.recording = m_recording;
    params.recordingSeconds = m_recordingSeconds;
    params.hasAttachment = !m_drafts.isEmpty();
    if (m_replyTarget) {
        const QString replyId = composerIdText(m_replyTarget->value(QStringLiteral("id")));
        // The card already in the composer is kept while it shows the same update, recognised by
        // its replyId property; only another reply target leads to a new one.
        auto *card = qobject_cast<DmReplyCard *>(m_composer->params().header);
        if (!card || card->property("replyId").toString() != replyId) {
            card = new DmReplyCard(*m_replyTarget, m_channel.value(QStringLiteral("name")).toString(), [self] {
                // While a send is running the reply target must stay, because a failed send is
                // repeated with it.
                if (self && !self->m_busy)
                    self->setReplyTarget(std::nullopt);
            }, nullptr);
            card->setObjectName(QStringLiteral("channelComposerReply"));
            card->setProperty("replyId", replyId);
        }
        // Set on every call and not only at creation, because a reused card would otherwise keep
        // the state of an earlier update.
        if (card->cancelButton())
            card->cancelButton()->setEnabled(!m_busy);
        params.header = card;
    }
    // Null without drafts, so the composer then gets no preview.
    params.attachmentPreview = preview();
    m_composer->setParams(std::move(params));
}

} // namespace nestova

#include "app/services/media/mpv_player.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <cstring>

#include "app/services/media/media_exception.h"
#include "app/services/media/mpv_library.h"
#include "app/utils/url_path.h"
#include "engine/log_categories.h"
#include "app/utils/worker_task.h"
#include "engine/async/latch.h"

namespace nestova {

namespace {

constexpr const char *kMemoryProtocol = "nestovamem";
// The audio outputs a player tries, in order: the sound servers, then the sound card itself.
constexpr const char *kAudioOutputs = "pipewire,pulse,alsa";

// The certificates a remote medium's server is checked against.
constexpr const char *kSystemCaFile = "/etc/ssl/certs/ca-certificates.crt";
// What the engine's own network layer may do for one remote medium: TLS to the address given
// (a redirect could lead anywhere, plain http included, and is refused), or plain http to the
// configured local test server. Neither reaches a file.
constexpr const char *kTlsStream = "protocol_whitelist=[https,tls,tcp],max_redirects=0";
constexpr const char *kPlainStream = "protocol_whitelist=[http,tcp],max_redirects=0";
// No protocol at all: what a player of in-memory media may open over the engine's network
// layer, and what a demuxer may open from inside any medium (a playlist or an HLS index naming
// file:///… or http://127.0.0.1:…/).
constexpr const char *kNoProtocol = "protocol_whitelist=[]";

enum PropertyId : quint64 { kDuration = 1, kTimePos, kPause, kEofReached, kPausedForCache };

QList<QPair<QByteArray, QByteArray>> &optionOverrides()
{
    static QList<QPair<QByteArray, QByteArray>> overrides;
    return overrides;
}

// One open in-memory stream; the bytes are shared with the player's registry.
struct MemoryStream {
    QByteArray bytes;
    qint64 position = 0;
};

int64_t readMemory(void *cookie, char *buffer, uint64_t size)
{
    auto *stream = static_cast<MemoryStream *>(cookie);
    const qint64 left = stream->bytes.size() - stream->position;
    const qint64 count = std::min<qint64>(left, qint64(size));
    if (count <= 0)
        return 0;
    std::memcpy(buffer, stream->bytes.constData() + stream->position, size_t(count));
    stream->position += count;
    return count;
}

int64_t seekMemory(void *cookie, int64_t offset)
{
    auto *stream = static_cast<MemoryStream *>(cookie);
    if (offset < 0 || offset > stream->bytes.size())
        return MPV_ERROR_GENERIC;
    stream->position = offset;
    return offset;
}

int64_t sizeMemory(void *cookie) { return static_cast<MemoryStream *>(cookie)->bytes.size(); }

void closeMemory(void *cookie) { delete static_cast<MemoryStream *>(cookie); }

QString errorText(const MpvFunctions &engine, int code) { return QString::fromUtf8(engine.error_string(code)); }

} // namespace

// The media a player can open from memory. Reached from the engine's demuxer thread.
struct MpvPlayer::MemoryMedia {
    QMutex mutex;
    QHash<QString, QByteArray> media;
    quint64 next = 0;

    static int open(void *userData, char *uri, mpv_stream_cb_info *info)
    {
        auto *self = static_cast<MemoryMedia *>(userData);
        QByteArray bytes;
        {
            QMutexLocker lock(&self->mutex);
            auto it = self->media.constFind(QString::fromUtf8(uri));
            if (it == self->media.constEnd())
                return MPV_ERROR_LOADING_FAILED;
            bytes = *it;
        }
        info->cookie = new MemoryStream{bytes, 0};
        info->read_fn = readMemory;
        info->seek_fn = seekMemory;
        info->size_fn = sizeMemory;
        info->close_fn = closeMemory;
        return 0;
    }
};

struct MpvPlayer::OpenWait {
    Latch latch;
    QString failure;
    bool loaded = false;
};

void MpvPlayer::setOptionOverrides(QList<QPair<QByteArray, QByteArray>> overrides)
{
    optionOverrides() = std::move(overrides);
}

namespace {

std::function<void(MpvPlayer *)> &createdHook()
{
    static std::function<void(MpvPlayer *)> hook;
    return hook;
}

} // namespace

void MpvPlayer::setCreatedHookForTesting(std::function<void(MpvPlayer *)> hook)
{
    createdHook() = std::move(hook);
}

namespace {

// Creates and initialises an engine with the players' configuration; on any thread. Fails with
// MediaException.
mpv_handle *startMpvEngine(const MpvFunctions &engine, const MpvPlayerOptions &options,
                        const QList<QPair<QByteArray, QByteArray>> &overrides)
{
    mpv_handle *handle = engine.create();
    if (!handle)
        throw MediaException(QStringLiteral("The media engine could not be started."));

    auto set = [&engine, handle](const char *name, const QByteArray &value) {
        const int result = engine.set_option_string(handle, name, value.constData());
        if (result < 0)
            qCWarning(lcMedia) << "media option" << name << "refused:" << errorText(engine, result);
    };
    // The engine's default configuration: a bounded demuxer buffer, errors only in the log,
    // no scripts or configuration files. A medium is a single file read by the engine's
    // demuxer: never a playlist, an EDL or an archive whose entries it would open, and nothing
    // beside it (subtitles, cover art) is looked for. Certificates are always checked.
    set("config", "no");
    set("terminal", "no");
    set("load-scripts", "no");
    set("ytdl", "no");
    set("osc", "no");
    set("input-default-bindings", "no");
    set("input-vo-keyboard", "no");
    set("idle", "yes");
    set("keep-open", "yes");
    set("hwdec", "no");
    set("demuxer-max-bytes", "33554432");
    set("demuxer", "lavf");
    set("demuxer-lavf-o", kNoProtocol);
    set("load-unsafe-playlists", "no");
    set("sub-auto", "no");
    set("audio-file-auto", "no");
    set("cover-art-auto", "no");
    set("tls-verify", "yes");
    set("tls-ca-file", kSystemCaFile);
    set("stream-lavf-o", options.remote ? kTlsStream : kNoProtocol);
    if (!options.title.isEmpty())
        set("title", options.title.toUtf8());
    set("vo", options.videoOutput ? "libmpv" : "null");
    // Only the outputs that each player opens for itself. The engine's automatic list ends with
    // the JACK and SDL outputs, which it reaches on a machine without a sound server or sound
    // card; their libraries keep one state for the whole process, and players that try them at
    // the same time (several soundtracks starting together) crash or hang the app.
    set("ao", kAudioOutputs);
    if (options.audioOnly)
        set("vid", "no");
    if (options.muted)
        set("aid", "no");
    for (const auto &[name, value] : overrides)
        set(name.constData(), value);

    const int initialised = engine.initialize(handle);
    if (initialised < 0) {
        engine.terminate_destroy(handle);
        throw MediaException(QStringLiteral("The media engine could not be started: ") + errorText(engine, initialised));
    }
    return handle;
}

} // namespace

MpvPlayer::MpvPlayer(const MpvFunctions *functions, mpv_handle *handle, const MpvPlayerOptions &options)
    : m_remote(options.remote), m_mpv(functions), m_handle(handle), m_memory(std::make_shared<MemoryMedia>()),
      m_drainQueued(std::make_shared<std::atomic<bool>>(false))
{
    attach();
}

QCoro::Task<std::unique_ptr<MpvPlayer>> MpvPlayer::create(MpvPlayerOptions options)
{
    auto opening = MpvLibrary::ready();
    const MpvFunctions *functions = co_await std::move(opening);
    // Read here: tests set them on this thread.
    auto start = [functions, options, overrides = optionOverrides()] { return startMpvEngine(*functions, options, overrides); };
    QFuture<mpv_handle *> started = QtConcurrent::run(std::move(start));
    mpv_handle *handle = co_await awaitWorker(std::move(started));
    std::unique_ptr<MpvPlayer> player(new MpvPlayer(functions, handle, options));
    if (const auto &hook = createdHook())
        hook(player.get());
    co_return player;
}

void MpvPlayer::attach()
{
    m_mpv->request_log_messages(m_handle, "error");
    m_mpv->stream_cb_add_ro(m_handle, kMemoryProtocol, m_memory.get(), &MemoryMedia::open);
    m_mpv->observe_property(m_handle, kDuration, "duration", MPV_FORMAT_DOUBLE);
    m_mpv->observe_property(m_handle, kTimePos, "time-pos", MPV_FORMAT_DOUBLE);
    m_mpv->observe_property(m_handle, kPause, "pause", MPV_FORMAT_FLAG);
    m_mpv->observe_property(m_handle, kEofReached, "eof-reached", MPV_FORMAT_FLAG);
    m_mpv->observe_property(m_handle, kPausedForCache, "paused-for-cache", MPV_FORMAT_FLAG);

    // Called on the engine's threads: only post to this thread, at most once until drained.
    m_mpv->set_wakeup_callback(
        m_handle,
        [](void *data) {
            auto *self = static_cast<MpvPlayer *>(data);
            if (self->m_drainQueued->exchange(true))
                return;
            QMetaObject::invokeMethod(self, [self] { self->drain(); }, Qt::QueuedConnection);
        },
        this);
}

MpvPlayer::~MpvPlayer()
{
    if (!m_handle)
        return;
    mpv_handle *handle = m_handle;
    auto memory = m_memory;
    detach();
    // Not awaited: the global pool finishes it before the application ends.
    (void)QtConcurrent::run([handle, memory, destroy = m_mpv->terminate_destroy] { destroy(handle); });
}

void MpvPlayer::detach()
{
    Q_EMIT aboutToRelease();
    // After this returns the engine calls the wakeup no more.
    m_mpv->set_wakeup_callback(m_handle, nullptr, nullptr);
    m_handle = nullptr;
    failOpenWaits(QStringLiteral("The player was released."));
    if (m_playing) {
        m_playing = false;
        Q_EMIT playingChanged(false);
    }
}

QCoro::Task<> MpvPlayer::release()
{
    if (!m_handle)
        co_return;
    mpv_handle *handle = m_handle;
    auto memory = m_memory;
    detach();
    // Named first: GCC 12 destroys a lambda temporary inside a co_await expression twice.
    auto destroy = [handle, memory, terminate = m_mpv->terminate_destroy] { terminate(handle); };
    QFuture<void> destroyed = QtConcurrent::run(std::move(destroy));
    co_await awaitWorker(std::move(destroyed));
}

QString MpvPlayer::addMemoryMedium(QByteArray bytes, const QString &extension)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9.]"));
    QString suffix = extension;
    suffix.remove(unsafe);
    QMutexLocker lock(&m_memory->mutex);
    const QString uri = QStringLiteral("%1://%2%3").arg(QLatin1String(kMemoryProtocol)).arg(++m_memory->next).arg(suffix);
    m_memory->media.insert(uri, std::move(bytes));
    return uri;
}

QByteArray MpvPlayer::streamOptionsFor(const QString &uri) const
{
    if (!m_remote) {
        QMutexLocker lock(&m_memory->mutex);
        if (!m_memory->media.contains(uri))
            throw MediaException(QStringLiteral("This player plays only media handed to it."));
        return kNoProtocol;
    }
    const QUrl url(uri, QUrl::StrictMode);
    if (!isSecureFetchAddress(url))
        throw MediaException(QStringLiteral("A remote medium must be https."));
    return url.scheme().toLower() == QLatin1String("https") ? kTlsStream : kPlainStream;
}

QCoro::Task<> MpvPlayer::open(QString uri, bool play)
{
    if (!m_handle)
        throw MediaException(QStringLiteral("The player was released."));
    // Set for each medium: the next open reads it.
    const QByteArray streamOptions = streamOptionsFor(uri);
    const int configured = m_mpv->set_option_string(m_handle, "stream-lavf-o", streamOptions.constData());
    if (configured < 0)
        throw MediaException(QStringLiteral("The player refused its stream options: ") + errorText(*m_mpv, configured));
    auto wait = std::make_shared<OpenWait>();
    m_openWaits.push_back(wait);
    m_loaded = false;
    setFlag("pause", !play);
    const QByteArray encoded = uri.toUtf8();
    const char *command[] = {"loadfile", encoded.constData(), "replace", nullptr};
    const int result = m_mpv->command(m_handle, command);
    if (result < 0) {
        std::erase(m_openWaits, wait);
        throw MediaException(QStringLiteral("The medium could not be opened: ") + errorText(*m_mpv, result));
    }
    co_await waitFor(wait->latch);
    if (!wait->loaded)
        throw MediaException(wait->failure);
}

QCoro::Task<> MpvPlayer::play()
{
    if (!m_handle)
        throw MediaException(QStringLiteral("The player was released."));
    setFlag("pause", false);
    co_return;
}

QCoro::Task<> MpvPlayer::pause()
{
    if (!m_handle)
        throw MediaException(QStringLiteral("The player was released."));
    setFlag("pause", true);
    co_return;
}

QCoro::Task<> MpvPlayer::seek(qint64 positionMs)
{
    if (!m_handle)
        throw MediaException(QStringLiteral("The player was released."));
    const QByteArray seconds = QByteArray::number(double(positionMs) / 1000.0, 'f', 3);
    const char *command[] = {"seek", seconds.constData(), "absolute+exact", nullptr};
    const int result = m_mpv->command(m_handle, command);
    if (result < 0)
        throw MediaException(QStringLiteral("Could not seek: ") + errorText(*m_mpv, result));
    m_positionMs = positionMs;
    co_return;
}

QCoro::Task<> MpvPlayer::setVolume(int volume)
{
    if (!m_handle)
        throw MediaException(QStringLiteral("The player was released."));
    double value = volume;
    const int result = m_mpv->set_property(m_handle, "volume", MPV_FORMAT_DOUBLE, &value);
    if (result < 0)
        throw MediaException(QStringLiteral("Could not set the volume: ") + errorText(*m_mpv, result));
    co_return;
}

std::optional<QImage> MpvPlayer::screenshot()
{
    if (!m_handle)
        return std::nullopt;
    const char *command[] = {"screenshot-raw", "video", nullptr};
    mpv_node result{};
    if (m_mpv->command_ret(m_handle, command, &result) < 0)
        return std::nullopt;
    std::optional<QImage> image;
    if (result.format == MPV_FORMAT_NODE_MAP) {
        qint64 width = 0, height = 0, stride = 0;
        QByteArray format;
        const mpv_byte_array *data = nullptr;
        for (int i = 0; i < result.u.list->num; ++i) {
            const char *key = result.u.list->keys[i];
            const mpv_node &value = result.u.list->values[i];
            if (!std::strcmp(key, "w") && value.format == MPV_FORMAT_INT64)
                width = value.u.int64;
            else if (!std::strcmp(key, "h") && value.format == MPV_FORMAT_INT64)
                height = value.u.int64;
            else if (!std::strcmp(key, "stride") && value.format == MPV_FORMAT_INT64)
                stride = value.u.int64;
            else if (!std::strcmp(key, "format") && value.format == MPV_FORMAT_STRING)
                format = value.u.string;
            else if (!std::strcmp(key, "data") && value.format == MPV_FORMAT_BYTE_ARRAY)
                data = value.u.ba;
        }
        if (format == "bgr0" && data && width > 0 && height > 0 && stride >= width * 4
            && qint64(data->size) >= stride * height) {
            // bgr0 bytes are 0x00RRGGBB words on a little-endian machine; copy out of the node.
            image = QImage(static_cast<const uchar *>(data->data), int(width), int(height), int(stride),
                           QImage::Format_RGB32)
                        .copy();
        }
    }
    m_mpv->free_node_contents(&result);
    return image;
}

void MpvPlayer::setFlag(const char *name, bool value)
{
    int flag = value ? 1 : 0;
    const int result = m_mpv->set_property(m_handle, name, MPV_FORMAT_FLAG, &flag);
    if (result < 0)
        throw MediaException(QStringLiteral("The player refused %1: %2").arg(QLatin1String(name), errorText(*m_mpv, result)));
}

void MpvPlayer::drain()
{
    m_drainQueued->store(false);
    QPointer<MpvPlayer> self(this);
    while (self && m_handle) {
        mpv_event *event = m_mpv->wait_event(m_handle, 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        handleEvent(event);
    }
}

void MpvPlayer::handleEvent(void *raw)
{
    auto *event = static_cast<mpv_event *>(raw);
    switch (event->event_id) {
    case MPV_EVENT_LOG_MESSAGE: {
        auto *message = static_cast<mpv_event_log_message *>(event->data);
        qCWarning(lcMedia) << "media engine:" << message->prefix << QString::fromUtf8(message->text).trimmed();
        break;
    }
    case MPV_EVENT_FILE_LOADED: {
        // Waiters resume inside set() and may release or delete the player: state first.
        m_loaded = true;
        m_eof = false;
        // The length is known once the medium is loaded; read it now so that those who waited
        // for the open see it (its change event may still be queued behind this one).
        double seconds = 0;
        if (m_mpv->get_property(m_handle, "duration", MPV_FORMAT_DOUBLE, &seconds) >= 0 && seconds > 0) {
            const qint64 us = qint64(seconds * 1'000'000.0);
            if (us != m_durationUs) {
                m_durationUs = us;
                QPointer<MpvPlayer> self(this);
                Q_EMIT durationChanged(us);
                if (!self)
                    return;
            }
        }
        auto waits = std::exchange(m_openWaits, {});
        for (auto &wait : waits)
            wait->loaded = true;
        updatePlaying(); // may delete the player: only locals after this

        for (auto &wait : waits)
            wait->latch.set();
        break;
    }
    case MPV_EVENT_END_FILE: {
        auto *end = static_cast<mpv_event_end_file *>(event->data);
        const bool failed = end->reason == MPV_END_FILE_REASON_ERROR;
        const QString message = failed ? errorText(*m_mpv, end->error) : QStringLiteral("The medium ended before it was loaded.");
        const bool failsOpen = !m_loaded && !m_openWaits.empty() && end->reason != MPV_END_FILE_REASON_STOP;
        m_loaded = false;
        QPointer<MpvPlayer> self(this);
        updatePlaying();
        if (!self)
            return;
        if (failed) {
            qCWarning(lcMedia) << "media failed:" << message;
            Q_EMIT errorOccurred(message);
            if (!self)
                return;
        }
        if (failsOpen)
            failOpenWaits(message);
        break;
    }
    case MPV_EVENT_PROPERTY_CHANGE: {
        auto *property = static_cast<mpv_event_property *>(event->data);
        switch (event->reply_userdata) {
        case kDuration:
            if (property->format == MPV_FORMAT_DOUBLE) {
                const qint64 us = qint64(*static_cast<double *>(property->data) * 1'000'000.0);
                if (us != m_durationUs) {
                    m_durationUs = us;
                    Q_EMIT durationChanged(us);
                }
            }
            break;
        case kTimePos:
            if (property->format == MPV_FORMAT_DOUBLE) {
                const qint64 ms = qint64(*static_cast<double *>(property->data) * 1000.0);
                if (ms != m_positionMs) {
                    m_positionMs = ms;
                    Q_EMIT positionChanged(ms);
                }
            }
            break;
        case kPause:
            if (property->format == MPV_FORMAT_FLAG) {
                m_paused = *static_cast<int *>(property->data) != 0;
                updatePlaying();
            }
            break;
        case kEofReached:
            if (property->format == MPV_FORMAT_FLAG) {
                const bool eof = *static_cast<int *>(property->data) != 0;
                m_eof = eof;
                QPointer<MpvPlayer> self(this);
                updatePlaying();
                if (self && eof != m_completed) {
                    m_completed = eof;
                    Q_EMIT completedChanged(eof);
                }
            }
            break;
        case kPausedForCache:
            if (property->format == MPV_FORMAT_FLAG) {
                const bool buffering = *static_cast<int *>(property->data) != 0;
                if (buffering != m_buffering) {
                    m_buffering = buffering;
                    Q_EMIT bufferingChanged(buffering);
                }
            }
            break;
        default:
            break;
        }
        break;
    }
    default:
        break;
    }
}

void MpvPlayer::updatePlaying()
{
    const bool playing = m_handle && m_loaded && !m_paused && !m_eof;
    if (playing != m_playing) {
        m_playing = playing;
        Q_EMIT playingChanged(playing);
    }
}

void MpvPlayer::failOpenWaits(const QString &message)
{
    auto waits = std::exchange(m_openWaits, {});
    for (auto &wait : waits) {
        wait->failure = message;
        wait->latch.set();
    }
}

} // namespace nestova

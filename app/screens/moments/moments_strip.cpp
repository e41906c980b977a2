/*
 * Shows a row of circles, one per poster after an "add" circle, from the server's moments and the
 * unsent ones in the local outbox. A load runs through m_loads: fetchStrip() gathers the data,
 * landLoad() stores it in m_currentUser, m_moments and m_error, rebuild() draws it, and
 * startPhotoReads() then fills in the queued moments' photos. A change of the outbox also takes a
 * shorter way through showQueued(). The records in m_moments are shared pointers, so photo reads
 * and the viewer's callbacks change the very objects the list holds.
 */
#include "app/screens/moments/moments_strip.h"

#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/utils/iso_time.h"
#include "app/screens/moments/create_moment_screen.h"
#include "app/screens/moments/moments_viewer_screen.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/communication/social_api.h"
#include "app/services/data/account_dm_store.h"
#include "app/services/data/background_task_service.h"
#include "app/services/data/cache_records.h"
#include "app/services/data/offline_queue_service.h"
#include "app/services/data/unified_sync_service.h"
#include "app/utils/failure_details.h"
#include "app/utils/failures.h"
#include "app/utils/paged_loader.h"
#include "app/utils/worker_task.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/button_loading_indicator.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/choice_dialog.h"
#include "engine/app_fonts.h"
#include "engine/app_lifecycle.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/async/wait_for.h"
#include "engine/clock.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "app/utils/whole_number.h"

namespace nestova {

namespace {

const QString kForumMomentType = QStringLiteral("forumMoment");
const QString kFailedStatus = QStringLiteral("failed");
const QString kCompletedStatus = QStringLiteral("completed");
// How long "Add Moment" waits for a running load before it gives up.
constexpr std::chrono::minutes kSettleBound{2};

bool isMomentTask(const QueuedTask &task)
{
    // A task marked deleted no longer counts, even while the queue still lists it.
    return task.value(QStringLiteral("type")).toString() == kForumMomentType && !task.isDeleted();
}

QString momentStatusOf(const QueuedTask &task)
{
    return task.value(kTaskStatusField).toString();
}

// An ISO 8601 time, with or without fractions and zone; none when unreadable.
std::optional<qint64> readTimeMs(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const std::optional<QDateTime> time = readIsoTime(value.toString());
    if (!time)
        return std::nullopt;
    return time->toMSecsSinceEpoch();
}

// The base64 texts of a blob written as compact JSON, as views into the blob: read straight
// from the bytes, as the general parser builds a tree of UTF-16 strings first and takes several
// times longer on a moment of ten large photos. None when the text is anything else.
std::optional<QList<QLatin1StringView>> quickPhotoTexts(const QByteArray &blob)
{
    // The returned views point at this blob's bytes, so the blob must stay alive and unchanged for
    // as long as they are used.
    const char *at = blob.constData();
    const char *end = at + blob.size();
    const auto skipBlanks = [&] {
        while (at < end && (*at == ' ' || *at == '\n' || *at == '\r' || *at == '\t'))
            ++at;
    };
    skipBlanks();
    if (at == end || *at != '[')
        return std::nullopt;
    ++at;
    QList<QLatin1StringView> texts;
    skipBlanks();
    // An empty array is a valid answer, an empty list, and differs from none, which sends the
    // caller to the general parser.
    if (at < end && *at == ']') {
        ++at;
    } else {
        for (;;) {
            skipBlanks();
            if (at == end || *at != '"')
                return std::nullopt;
            ++at;
            // The first quote is taken as the closing one. For a text such as ab\"c that is the
            // escaped quote, but the scan below then meets the backslash and gives the blob up.
            const char *close = static_cast<const char *>(std::memchr(at, '"', size_t(end - at)));
            if (!close)
                return std::nullopt;
            // Base64 only: anything else (an escape, a control or non-ASCII byte) takes the
            // general road.
            for (const char *c = at; c < close; ++c) {
                const auto byte = static_cast<unsigned char>(*c);
                if (byte == '\\' || byte >= 0x80 || byte < 0x20)
                    return std::nullopt;
            }
            texts.append(QLatin1StringView(at, close - at));
            at = close + 1;
            skipBlanks();
            if (at == end)
                return std::nullopt;
            if (*at == ']') {
                ++at;
                break;
            }
            if (*at != ',')
                return std::nullopt;
            // After a comma the loop demands another quote, so a trailing comma as in ["QUJD",] is
            // refused.
            ++at;
        }
    }
    skipBlanks();
    // Anything but blanks after the closing bracket refuses the whole blob, even though its texts
    // were already collected.
    if (at != end)
        return std::nullopt;
    return texts;
}

// The `local_images` of a queued moment: one entry per photo, ids -1, -2, ...
QJsonArray localImagesOf(const QByteArray &blob)
{
    QJsonArray images;
    const auto add = [&images](const QJsonValue &text) {
        // The size is read before the append, so the first photo gets -(0 + 1) = -1 and the second
        // -2.
        images.append(QJsonObject{{QStringLiteral("id"), -qint64(images.size() + 1)}, {QStringLiteral("image_bytes"), text}});
    };
    if (std::optional<QList<QLatin1StringView>> quick = quickPhotoTexts(blob)) {
        for (QLatin1StringView text : std::as_const(*quick))
            add(QJsonValue(text));
        return images;
    }
    // Reached when the quick reading declined. photoTexts() runs the general parser and throws a
    // FormatException for a blob that is not an array of strings.
    for (const QJsonValue &text : MomentsStrip::photoTexts(blob))
        add(text);
    return images;
}

const QString kLocalImagesKey = QStringLiteral("local_images");

// The record of a queued moment of `imageCount` photos; `images` are its `local_images`, or none
// while they are still to be read.
MomentRef queuedRecord(const QueuedTask &task, const QJsonObject &user, const std::optional<QJsonArray> &images,
                       int imageCount)
{
    // Uses the field names that the strip also reads from the server's records, so posters() and
    // the viewer can take both kinds in one list.
    QJsonObject record;
    record.insert(QStringLiteral("id"), MomentsStrip::queuedMomentId(task.id()));
    record.insert(QStringLiteral("user_id"), cache_records::idText(user.value(QStringLiteral("id"))));
    record.insert(QStringLiteral("username"), user.value(QStringLiteral("username")));
    const QJsonValue photo = user.value(QStringLiteral("profileImageUrl"));
    // QJsonObject drops a key that is given an undefined value, so a user without a photo gets an
    // explicit null.
    record.insert(QStringLiteral("profile_picture_url"), photo.isUndefined() ? QJsonValue(QJsonValue::Null) : photo);
    record.insert(QStringLiteral("text"), task.value(QStringLiteral("text")).toString());
    const QJsonValue music = task.value(QStringLiteral("music"));
    const QJsonValue track = task.value(QStringLiteral("musicTrack"));
    // Music is added only when both the settings and the track are objects; half of the pair is
    // left out.
    if (music.isObject() && track.isObject()) {
        QJsonObject full = music.toObject();
        full.insert(QStringLiteral("track"), track);
        record.insert(QStringLiteral("music"), full);
    }
    record.insert(QStringLiteral("created_at"), task.value(QStringLiteral("createdAt")).toString());
    record.insert(QStringLiteral("subject_title"), QString());
    // Kept apart from the photos themselves, so the number is known while they are still unread.
    record.insert(QStringLiteral("image_count"), imageCount);
    record.insert(QStringLiteral("is_queued"), true);
    record.insert(QStringLiteral("is_viewed"), 0);
    record.insert(QStringLiteral("failed"), momentStatusOf(task) == kFailedStatus);
    record.insert(QStringLiteral("taskId"), task.id());
    // The list is shared with the strip's keeping of the task's photos, not copied.
    if (images)
        record.insert(kLocalImagesKey, *images);
    return std::make_shared<QJsonObject>(std::move(record));
}

MomentRef queuedRecord(const QueuedTask &task, const QJsonObject &user, const QJsonArray &images)
{
    return queuedRecord(task, user, images, int(images.size()));
}

bool lacksPhotos(const QJsonObject &moment)
{
    // A missing key means the photos are still to be read. An empty array means that was settled
    // and there are none, so the two must not be mixed up.
    return moment.value(QStringLiteral("is_queued")).toBool(false) && !moment.contains(kLocalImagesKey);
}

QString userIdOf(const std::optional<QJsonObject> &user)
{
    return user ? cache_records::idText(user->value(QStringLiteral("id"))) : QString();
}

} // namespace

// ---- Rules ----

qint64 MomentsStrip::queuedMomentId(const QString &taskId)
{
    QString digits = taskId;
    digits.remove(QLatin1Char('-'));
    bool ok = false;
    // The first seven hexadecimal digits make the number. An id beginning "0000010a-" gives
    // 0x0000010 = 16 and the result ~16 = -17. The complement is negative even for 0, which gives
    // -1.
    const qint64 n = digits.left(7).toLongLong(&ok, 16);
    // toLongLong() would accept a leading plus sign as part of a number, so it is refused
    // separately. A shorter id is refused too.
    if (!ok || digits.size() < 7 || digits.left(7).startsWith(QLatin1Char('+')))
        throw FormatException(QStringLiteral("A queued moment needs a task id of hexadecimal digits"));
    return ~n;
}

QJsonArray MomentsStrip::photoTexts(const QByteArray &blob)
{
    if (std::optional<QList<QLatin1StringView>> quick = quickPhotoTexts(blob)) {
        QJsonArray texts;
        for (QLatin1StringView text : std::as_const(*quick))
            texts.append(QJsonValue(text));
        return texts;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(blob, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        throw FormatException(QStringLiteral("The saved Moment photos are unreadable."));
    const QJsonArray texts = document.array();
    // One entry that is not a string fails the whole blob, so a moment is not listed with some of
    // its photos silently left out.
    for (const QJsonValue &text : texts)
        if (!text.isString())
            throw FormatException(QStringLiteral("The saved Moment photos are unreadable."));
    return texts;
}

MomentRef MomentsStrip::queuedMoment(const QueuedTask &task, const QJsonObject &user,
                                     const std::optional<QByteArray> &photos)
{
    // Without photos the record gets an empty list, which counts as read: lacksPhotos() is false
    // for it and no later read is started.
    return queuedRecord(task, user, photos ? localImagesOf(*photos) : QJsonArray());
}

QList<MomentsStrip::Poster> MomentsStrip::posters(const QList<MomentRef> &moments)
{
    QList<Poster> out;
    // Maps a poster to an index in `out`. A pointer or reference would dangle when the list grows.
    QHash<QString, qsizetype> byUser;
    for (int i = 0; i < moments.size(); ++i) {
        const QJsonObject &moment = *moments[i];
        const QString user = MomentsViewerScreen::posterOf(moment);
        auto found = byUser.constFind(user);
        if (found == byUser.cend()) {
            Poster poster;
            poster.userId = user;
            // The index of the poster's first moment, which open() later receives. For moments by
            // A, B, A there are two circles, at positions 0 and 1.
            poster.position = i;
            poster.photoUrl = moment.value(QStringLiteral("profile_picture_url")).toString();
            const QJsonValue name = moment.value(QStringLiteral("username"));
            poster.label = name.isUndefined() || name.isNull() ? QStringLiteral("User") : name.toVariant().toString();
            found = byUser.insert(user, out.size());
            out.append(poster);
        }
        // Flags are joined over all of a poster's moments: one unseen, queued or failed moment is
        // enough to mark the circle.
        CircleFlags &flags = out[*found].flags;
        // Seen is read as the viewer reads it: the true-like values, "TRUE" included.
        flags.unseen = flags.unseen || !MomentsApi::isTrue(moment.value(QStringLiteral("is_viewed")));
        flags.sending = flags.sending || moment.value(QStringLiteral("is_queued")).toBool(false);
        flags.failed = flags.failed || moment.value(QStringLiteral("failed")).toBool(false);
    }
    return out;
}

QString MomentsStrip::shownLabel(const QString &label, const CircleFlags &flags)
{
    // Tested before sending, because a failed queued moment carries both flags.
    if (flags.failed)
        return kNotSentLabel;
    if (flags.sending)
        return kSendingLabel;
    return label;
}

int MomentsStrip::rowHeightFor(double textScale)
{
    // Only the growth beyond scale 1 is added. A label of 12 points at scale 1.5 would add 6
    // pixels; a scale below 1 gives a negative growth, which is clamped to 0.
    const int growth = int(std::lround(kLabelPointSize * (textScale - 1.0)));
    return kRowHeight + std::clamp(growth, 0, 100);
}

// ---- The strip ----

MomentsStrip::MomentsStrip(std::shared_ptr<SocialApi> api, QWidget *parent, std::shared_ptr<BackgroundTaskService> tasks)
    : QWidget(parent), m_api(api ? std::move(api) : std::make_shared<SocialApi>()),
      m_tasks(tasks ? std::move(tasks) : BackgroundTaskService::shared()), m_photoReads(new BusyAction(this))
{
    setObjectName(QStringLiteral("momentsStrip"));
    m_loads = new PagedLoader([this](QString) { return fetchStrip(); }, this);
    // A reload asked for during a running load is remembered and follows it, so a change that
    // comes too late for the running one is still picked up.
    m_loads->setOverlap(PagedLoader::Overlap::FollowUp);
    // Success and failure land in the same method, which asks m_loads which of the two it was.
    connect(m_loads, &PagedLoader::landed, this, [this] { landLoad(); });
    connect(m_loads, &PagedLoader::failed, this, [this] { landLoad(); });
    connect(m_loads, &PagedLoader::runningChanged, this, [this](bool running) {
        // The message reads differently while a load runs, so both the start and the end of a load
        // have to refresh it.
        rebuild();
        if (!running)
            Q_EMIT settled(); // no follow-up was asked for
    });
    connect(m_photoReads, &BusyAction::runningChanged, this, [this](bool running) {
        if (!running)
            Q_EMIT photosRead();
    });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(2);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("momentsStripMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setContentsMargins(16, 0, 16, 0);
    m_message->hide();
    layout->addWidget(m_message);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("momentsStripRow"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_row = new QWidget;
    m_row->setAutoFillBackground(false);
    m_rowLayout = new QHBoxLayout(m_row);
    m_rowLayout->setContentsMargins(12, 6, 12, 0);
    m_rowLayout->setSpacing(6);
    m_scroll->setWidget(m_row);
    layout->addWidget(m_scroll);
    // Before any load has landed this draws the "add" circle alone.
    rebuild();

    // Life cycle, the outbox, the timer, then the first load.
    connect(&AppLifecycle::shared(), &AppLifecycle::resumed, this, [this] { startLoad(); });
    connect(m_tasks->queue().get(), &OfflineQueueService::changed, this, &MomentsStrip::changed);
    m_refreshTimer = Clock::current().createTimer();
    connect(m_refreshTimer.get(), &ClockTimer::timeout, this, [this] { startLoad(); });
    m_refreshTimer->start(std::chrono::duration_cast<std::chrono::milliseconds>(kRefreshInterval));
    startLoad();
}

MomentsStrip::~MomentsStrip()
{
    if (m_refreshTimer)
        m_refreshTimer->stop();
}

void MomentsStrip::changed()
{
    // The outbox is local: a moment put in it (or one that left it) shows at once, while the
    // load asks the server again, which may take until its time-out when the server is away.
    if (m_currentUser)
        startDetached(showQueued());
    startLoad();
}

QCoro::Task<> MomentsStrip::showQueued()
{
    QPointer self(this);
    // Needs m_currentUser, which changed() checks before calling. The user is passed by value, so
    // a load that replaces the member during the wait does not disturb this one.
    auto collecting = queuedMoments(*m_currentUser);
    QList<MomentRef> moments = co_await std::move(collecting);
    if (!self)
        co_return;
    // The server's moments as last shown, after the outbox's as read now.
    for (const MomentRef &moment : std::as_const(m_moments))
        if (!moment->value(QStringLiteral("is_queued")).toBool(false))
            moments.append(moment);
    // The server's records are the same shared objects as before, so their viewed marks survive;
    // the outbox's records are new.
    m_moments = moments;
    rebuild();
    startPhotoReads();
}

void MomentsStrip::startLoad()
{
    startDetached(load());
}

QString MomentsStrip::messageText() const
{
    // isHidden() tells whether the label itself was hidden, so the text is reported even while the
    // strip as a whole is not on screen.
    return m_message->isHidden() ? QString() : m_message->text();
}

QList<MomentsStrip::Circle *> MomentsStrip::circles() const
{
    QList<Circle *> out;
    // The layout ends with a stretch, whose item has no widget; the cast skips it.
    for (int i = 0; i < m_rowLayout->count(); ++i)
        if (auto *circle = qobject_cast<Circle *>(m_rowLayout->itemAt(i)->widget()))
            out.append(circle);
    return out;
}

bool MomentsStrip::loading() const
{
    return m_loads->isRunning();
}

bool MomentsStrip::reloadRequested() const
{
    return m_loads->isFollowUpAsked();
}

bool MomentsStrip::readingPhotos() const
{
    return m_photoReads->isRunning();
}

QCoro::Task<> MomentsStrip::load()
{
    auto loading = m_loads->reload();
    co_await std::move(loading);
}

QCoro::Task<LoadedPage> MomentsStrip::fetchStrip()
{
    QPointer self(this);
    std::shared_ptr<AccommodationApi> api = m_api->sharedApi();
    auto asking = api->currentUser();
    // Outside the try below, so failing to get the user fails the whole load. A failing page is
    // caught instead and stored beside the outbox's moments.
    const QJsonObject user = co_await std::move(asking);
    if (!self)
        co_return LoadedPage();

    QList<MomentRef> server;
    std::optional<QString> pageFailure;
    std::optional<qint64> cursor;
    // Follows the server's cursor from page to page: the first request has no "before", each later
    // one sends the cursor of the previous reply.
    for (;;) {
        try {
            RequestOptions options;
            if (cursor)
                options.withQuery(QueryParams{{QStringLiteral("before"), QString::number(*cursor)}});
            auto fetching = api->request(QStringLiteral("GET"), QStringLiteral("/social/moments"), options);
            const QJsonObject reply = co_await std::move(fetching);
            const QJsonValue list = reply.value(QStringLiteral("moments"));
            if (!list.isArray())
                throw TypeException(QStringLiteral("The moments reply has no moments list."));
            for (const QJsonValue &entry : list.toArray())
                server.append(std::make_shared<QJsonObject>(entry.toObject()));
            const QJsonValue next = reply.value(QStringLiteral("nextCursor"));
            // No numeric cursor means this was the last page.
            if (!next.isDouble())
                break;
            const qint64 nextCursor = wholeNumber<qint64>(next.toDouble());
            // A server that returns the cursor just sent would keep this loop running forever, so
            // 50 answered with 50 ends it.
            if (cursor && nextCursor == *cursor)
                break;
            cursor = nextCursor;
        } catch (...) {
            // A cancellation has to travel on to the loader and must not turn into an error
            // message.
            rethrowIfCancelled(std::current_exception());
            pageFailure = socialError(std::current_exception());
            break;
        }
    }
    if (!self)
        co_return LoadedPage();
    // The outbox as it is now, not as it was before the server answered.
    auto collecting = queuedMoments(user);
    QList<MomentRef> moments = co_await std::move(collecting);
    if (!self)
        co_return LoadedPage();
    // The server's pages count only when all of them arrived. After a failure on any page, those
    // read before it are dropped and the moments shown earlier are kept instead.
    if (!pageFailure) {
        moments += server;
    } else {
        const qint64 now = Clock::current().nowMs();
        for (const MomentRef &moment : std::as_const(m_moments)) {
            // The queued records were just read afresh into `moments`; keeping the old ones would
            // list them twice.
            if (moment->value(QStringLiteral("is_queued")).toBool(false))
                continue;
            // Without a readable end time a moment is not kept, and one that ends exactly now is
            // dropped too.
            const std::optional<qint64> expires = readTimeMs(moment->value(QStringLiteral("expires_at")));
            if (expires && *expires > now)
                moments.append(moment);
        }
    }
    LoadedPage page;
    // The loader passes on page items, so the result is filed in m_found and landLoad() reads it
    // back from those items.
    page.items = m_found.file({Found{user, std::move(moments), std::move(pageFailure)}});
    co_return page;
}

void MomentsStrip::landLoad()
{
    if (const std::exception_ptr failure = m_loads->failure()) {
        // m_currentUser and m_moments are left alone, so the circles shown before stay in place
        // under the message.
        qCInfo(lcUi) << "moments strip load failed:" << chatFailureDetails(failure);
        m_error = chatFailureDetails(failure);
    } else if (const QList<Found> found = m_found.read(m_loads->items()); !found.isEmpty()) {
        m_currentUser = found.first().user;
        m_moments = found.first().moments;
        // Empty after a complete load, which clears an older message in rebuild().
        m_error = found.first().pageFailure;
    }
    // Counts failed loads as well as successful ones.
    ++m_completedLoads;
    rebuild();
    startPhotoReads();
    Q_EMIT listed();
}

QCoro::Task<QList<MomentRef>> MomentsStrip::queuedMoments(QJsonObject user)
{
    QPointer self(this);
    QList<MomentRef> out;
    std::shared_ptr<OfflineQueueService> queue = m_tasks->queue();
    const QString userId = cache_records::idText(user.value(QStringLiteral("id")));
    try {
        // The queue has to be opened for this user before its tasks are listed and its store is
        // asked for.
        auto opening = queue->initialize(userId);
        co_await std::move(opening);
        if (!self)
            co_return out;
        QSet<QString> unfinished;
        for (const QueuedTask &task : queue->tasksFor(userId)) {
            if (!isMomentTask(task) || momentStatusOf(task) == kCompletedStatus)
                continue;
            // Gathers the tasks that are still open, against which the two caches are pruned after
            // the loop.
            unfinished.insert(task.id());
            const QJsonValue count = task.value(BackgroundTaskService::kMomentPhotoCountField);
            // Tasks whose photos are cached, or that carry no usable count, skip this branch and
            // go through cachedPhotos() below.
            if (!m_photoCache.contains(task.id()) && count.isDouble() && count.toDouble() >= 0) {
                // Listed from the count the task keeps: a moment of large photos is not read to
                // draw its circle. Its photos are read once the load has drawn.
                std::shared_ptr<AccountDmStore> store = queue->store();
                auto checking = store->hasBytes(task.blobKey());
                const bool stored = co_await std::move(checking);
                if (!self)
                    co_return out;
                if (stored) {
                    // Leaves the blob's key for readPhotos(), which looks it up by task id.
                    m_photoBlobs.insert(task.id(), task.blobKey());
                    // No images are passed, so the record lacks its photo key and readPhotos()
                    // will pick it up.
                    out.append(queuedRecord(task, user, std::nullopt, count.toInt()));
                } else {
                    // The bytes are gone, so the record gets an empty list and a count of 0 and
                    // nothing waits for it.
                    out.append(queuedRecord(task, user, QJsonArray()));
                }
                continue;
            }
            // Kept photos, or a task queued before its count was kept: its blob is read now.
            auto reading = cachedPhotos(task);
            const QJsonArray photos = co_await std::move(reading);
            if (!self)
                co_return out;
            out.append(queuedRecord(task, user, photos));
        }
        // Photos of tasks that were sent or discarded are let go.
        for (auto it = m_photoCache.begin(); it != m_photoCache.end();)
            it = unfinished.contains(it.key()) ? std::next(it) : m_photoCache.erase(it);
        // Pruning is reached only when the loop has seen all tasks. After an exception it is
        // skipped, since `unfinished` would lack the tasks not yet reached and their photos would
        // be lost.
        for (auto it = m_photoBlobs.begin(); it != m_photoBlobs.end();)
            it = unfinished.contains(it.key()) ? std::next(it) : m_photoBlobs.erase(it);
    } catch (...) {
        rethrowIfCancelled(std::current_exception());
        // The records built so far stay; the server's moments still load.
        qCInfo(lcUi) << "queued moments not read:" << chatFailureDetails(std::current_exception());
    }
    co_return out;
}

QCoro::Task<QJsonArray> MomentsStrip::cachedPhotos(QueuedTask task)
{
    // The task is a by-value parameter, so it stays valid in the coroutine across the waits below.
    QPointer self(this);
    const auto cached = m_photoCache.constFind(task.id());
    if (cached != m_photoCache.cend())
        co_return *cached;
    // The store of the outbox's signed-in user; without one this fails and ends the step.
    std::shared_ptr<AccountDmStore> store = m_tasks->queue()->store();
    auto reading = store->readBytes(task.blobKey());
    std::optional<QByteArray> blob = co_await std::move(reading);
    // A missing blob is not put in the cache, so a later call asks the store again.
    if (!blob)
        co_return QJsonArray();
    // Decoding large photos would hold up the interface thread. The bytes move into the lambda,
    // and localImagesOf() copies the texts out of them, so the result does not depend on the blob.
    auto decoding = runOnWorker([bytes = std::move(*blob)] { return localImagesOf(bytes); });
    QJsonArray images = co_await std::move(decoding);
    // The cache belongs to the strip and is skipped when the strip is gone; the caller still gets
    // the images.
    if (self)
        m_photoCache.insert(task.id(), images);
    co_return images;
}

void MomentsStrip::startPhotoReads()
{
    // Once at a time: the running read looks at the shown records again before it ends.
    m_photoReads->start([this] { return readPhotos(); });
}

QCoro::Task<> MomentsStrip::readPhotos()
{
    QPointer self(this);
    std::shared_ptr<OfflineQueueService> queue = m_tasks->queue();
    // Every round scans m_moments from the start, because a load may have replaced the list while
    // the previous photos were being read.
    for (;;) {
        // The first shown queued moment still without its photos.
        QString taskId;
        for (const MomentRef &moment : std::as_const(m_moments)) {
            if (!lacksPhotos(*moment))
                continue;
            const QString id = moment->value(QStringLiteral("taskId")).toString();
            // Cached photos are handed over at once, a known blob is chosen for reading, and a
            // task with neither is settled with an empty list.
            if (const auto cached = m_photoCache.constFind(id); cached != m_photoCache.cend())
                givePhotos(id, *cached);
            else if (m_photoBlobs.contains(id))
                taskId = id;
            else
                givePhotos(id, QJsonArray());
            if (!taskId.isEmpty())
                break;
        }
        if (taskId.isEmpty())
            break;
        // Stays empty when the blob is missing or the read fails.
        QJsonArray images;
        try {
            std::shared_ptr<AccountDmStore> store = queue->store();
            auto reading = store->readBytes(m_photoBlobs.value(taskId));
            std::optional<QByteArray> blob = co_await std::move(reading);
            if (!self)
                co_return;
            if (blob) {
                auto decoding = runOnWorker([bytes = std::move(*blob)] { return localImagesOf(bytes); });
                images = co_await std::move(decoding);
                if (!self)
                    co_return;
                m_photoCache.insert(taskId, images);
            }
        } catch (...) {
            rethrowIfCancelled(std::current_exception());
            // The moment shows without photos; the next load reads them again.
            qCInfo(lcUi) << "queued moment photos not read:" << chatFailureDetails(std::current_exception());
            if (!self)
                co_return;
        }
        // Has to run after a failure too. The empty list ends lacksPhotos() for this task; without
        // it the loop would choose the same task again and again.
        givePhotos(taskId, images);
    }
}

void MomentsStrip::givePhotos(const QString &taskId, const QJsonArray &images)
{
    for (const MomentRef &moment : std::as_const(m_moments)) {
        // Works by task id on the list as it is now, since the records seen before the read may
        // have been replaced.
        if (!lacksPhotos(*moment) || moment->value(QStringLiteral("taskId")).toString() != taskId)
            continue;
        // The stored count gives way to the number really read: a task listed with 3 photos whose
        // blob holds 2 now says 2.
        moment->insert(QStringLiteral("image_count"), int(images.size()));
        moment->insert(kLocalImagesKey, images);
    }
}

QCoro::Task<> MomentsStrip::photosReady()
{
    QPointer self(this);
    startPhotoReads();
    // A loop, because another read may have started between the signal and this coroutine's turn.
    while (self && readingPhotos()) {
        // Nothing is awaited between the test above and the connections below, so the end of the
        // read cannot slip by unnoticed.
        Latch done;
        connect(this, &MomentsStrip::photosRead, &done, &Latch::set);
        // Deleting the strip also releases the waiter; the loop then ends on the cleared QPointer.
        connect(this, &QObject::destroyed, &done, &Latch::set);
        // A time-out returns normally, so open() goes on with whatever photos are there.
        if (co_await waitFor(done, kSettleBound) == WaitResult::TimedOut)
            co_return;
    }
}

QCoro::Task<> MomentsStrip::waitUntilSettled()
{
    QPointer self(this);
    // With no load running one is started here and waited for; the loop below covers loads already
    // running, with their follow-ups.
    if (!loading()) {
        co_await load();
        if (!self)
            co_return;
    }
    while (self && loading()) {
        Latch done;
        connect(this, &MomentsStrip::settled, &done, &Latch::set);
        connect(this, &QObject::destroyed, &done, &Latch::set);
        if (co_await waitFor(done, kSettleBound) == WaitResult::TimedOut)
            co_return;
    }
}

QCoro::Task<> MomentsStrip::open(int position)
{
    // The position was fixed when the circle was made, and the list may have become shorter since.
    if (position < 0 || position >= m_moments.size())
        co_return;
    QPointer self(this);
    std::shared_ptr<OfflineQueueService> queue = m_tasks->queue();
    std::shared_ptr<UnifiedSyncService> sync = m_tasks->sync();
    const QString me = userIdOf(m_currentUser);
    QList<QueuedTask> failed;
    if (m_currentUser) {
        for (const QueuedTask &task : queue->tasksFor(me))
            if (isMomentTask(task) && momentStatusOf(task) == kFailedStatus)
                failed.append(task);
    }
    const bool own = m_currentUser && MomentsViewerScreen::posterOf(*m_moments[position]) == me;
    // The question is asked only on the user's own circle. It shows the first failed task's error,
    // but Retry and Discard act on all failed tasks.
    if (own && !failed.isEmpty()) {
        const QJsonValue error = failed.first().value(QStringLiteral("error"));
        const QString body = error.isString() && !error.toString().isEmpty() ? error.toString() : kFailedBody;
        auto asking = showChoiceDialog(this, kFailedTitle, body,
                                       {DialogChoice{QStringLiteral("Discard"), QStringLiteral("discard")},
                                        DialogChoice{QStringLiteral("View"), QStringLiteral("view")},
                                        DialogChoice{QStringLiteral("Retry"), QStringLiteral("retry"), true}});
        const QVariant chosen = co_await std::move(asking);
        // Closing the dialog without a choice gives an invalid value, and nothing happens.
        if (!self || !chosen.isValid())
            co_return;
        const QString action = chosen.toString();
        if (action == QLatin1String("retry")) {
            try {
                for (const QueuedTask &task : failed) {
                    // The old error is cleared together with the status, so a retried task does
                    // not keep the text of its last failure.
                    auto updating = queue->update(task, QJsonObject{{kTaskStatusField, QStringLiteral("pending")},
                                                                    {QStringLiteral("error"), QJsonValue(QJsonValue::Null)}});
                    co_await std::move(updating);
                }
                // Called once, after all the failed tasks are pending again.
                sync->triggerSyncAfterQueue();
            } catch (...) {
                rethrowIfCancelled(std::current_exception());
                qCInfo(lcUi) << "moment retry ended:" << chatFailureDetails(std::current_exception());
            }
            co_return;
        }
        if (action == QLatin1String("discard")) {
            try {
                for (const QueuedTask &task : failed) {
                    auto discarding = queue->discardMoment(task);
                    co_await std::move(discarding);
                }
            } catch (...) {
                rethrowIfCancelled(std::current_exception());
                qCInfo(lcUi) << "moment discard ended:" << chatFailureDetails(std::current_exception());
                co_return;
            }
            if (self)
                co_await load();
            co_return;
        }
        if (action != QLatin1String("view"))
            co_return;
        // The list may have changed while the dialog was open, so the index is tested again before
        // it is used.
        if (position >= m_moments.size())
            co_return;
    }

    {
        // The viewer shows the queued moments' photos: the reads still running are waited for.
        const MomentRef tapped = m_moments[position];
        co_await photosReady();
        if (!self)
            co_return;
        // The shared pointers are compared, not the ids. A load makes new records even for the
        // same moments, so this also notices a list that merely looks the same.
        if (position >= m_moments.size() || m_moments[position] != tapped) {
            // A load replaced the list meanwhile: the poster's first moment in the new one.
            const QString poster = MomentsViewerScreen::posterOf(*tapped);
            position = -1;
            for (int i = 0; i < m_moments.size() && position < 0; ++i)
                if (MomentsViewerScreen::posterOf(*m_moments[i]) == poster)
                    position = i;
            // The poster has no moments left, so there is nothing to open.
            if (position < 0)
                co_return;
        }
    }
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    // The viewer may still call this after the strip is gone, hence the QPointer. The mark is set
    // in the record itself, so the ring changes without waiting for the server.
    auto onViewed = [self](qint64 id) {
        if (!self)
            return;
        for (const MomentRef &moment : std::as_const(self->m_moments))
            if (MomentsApi::momentId(*moment) == id)
                moment->insert(QStringLiteral("is_viewed"), 1);
        self->rebuild();
    };
    auto onDeleted = [self](qint64 id) {
        if (!self)
            return;
        // Removing a moment shifts the positions behind it. They are part of the row's signature,
        // so rebuild() makes new circles with the right ones.
        self->m_moments.removeIf([id](const MomentRef &moment) { return MomentsApi::momentId(*moment) == id; });
        self->rebuild();
    };
    auto *viewer = new MomentsViewerScreen(m_currentUser.value_or(QJsonObject()), m_moments, position, onViewed, onDeleted);
    auto showing = navigator->push(viewer, QStringLiteral("MomentsViewerScreen"));
    co_await std::move(showing);
    // Reached when the viewer has closed; the reload brings in what changed on the server
    // meanwhile.
    if (self)
        co_await load();
}

QCoro::Task<> MomentsStrip::create()
{
    QPointer self(this);
    if (!m_currentUser) {
        // A tap during the first load waits for it (and its follow-up) instead of doing nothing.
        co_await waitUntilSettled();
        if (!self || !m_currentUser)
            co_return;
    }
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    auto *composer = new CreateMomentScreen(*m_currentUser, QString(), {}, nullptr);
    auto showing = navigator->push(composer, QStringLiteral("CreateMomentScreen"));
    const QVariant result = co_await std::move(showing);
    if (!self)
        co_return;
    // The type is tested first because toBool() would also turn other values, such as a non-empty
    // text, into true.
    if (result.typeId() == QMetaType::Bool && result.toBool())
        co_await load();
}

MomentsStrip::Circle *MomentsStrip::circle(std::function<void()> onTap, QString photoUrl, QString label, CircleFlags flags)
{
    return new Circle(std::move(onTap), std::move(photoUrl), std::move(label), flags);
}

void MomentsStrip::rebuild()
{
    // The message above the row.
    if (m_error) {
        // The old failure text gives way to the refreshing text while a new load runs.
        m_message->setText(loading() ? kRefreshingText : *m_error + kPullDownText);
        m_message->show();
    } else {
        m_message->hide();
    }
    const double scale = ThemeScope::of(this).textScale;
    // A visible horizontal scroll bar takes height from the row, so 8 pixels are added for it.
    m_scroll->setFixedHeight(rowHeightFor(scale) + (m_scroll->horizontalScrollBar()->isVisible() ? 8 : 0));

    // The circles are made again only when what they show changed, so that a reload that
    // finds the same moments does not make their photos blink.
    const QString photo = m_currentUser ? m_currentUser->value(QStringLiteral("profileImageUrl")).toString() : QString();
    const QList<Poster> shown = posters(m_moments);
    QStringList signature{photo};
    // Holds everything a circle is built from. The position is included because the tap handler
    // captures it: the same poster at another index needs a new circle.
    for (const Poster &poster : shown)
        signature << QStringLiteral("%1|%2|%3|%4|%5%6%7").arg(poster.userId).arg(poster.position).arg(poster.photoUrl, poster.label)
                         .arg(int(poster.flags.failed)).arg(int(poster.flags.sending)).arg(int(poster.flags.unseen));
    if (m_rowLayout->count() > 0 && signature == m_rowSignature)
        return;
    m_rowSignature = signature;
    while (QLayoutItem *item = m_rowLayout->takeAt(0)) {
        // takeAt() hands over the layout item but not its widget, so both need freeing. The widget
        // goes by deleteLater(), as one of its own event handlers may still be running.
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    QPointer self(this);
    CircleFlags add;
    add.add = true;
    m_rowLayout->addWidget(circle([self] { if (self) startDetached(self->create()); }, photo, kAddLabel, add));
    for (const Poster &poster : shown) {
        const int position = poster.position;
        m_rowLayout->addWidget(circle([self, position] { if (self) startDetached(self->open(position)); },
                                      poster.photoUrl, poster.label, poster.flags));
    }
    // Takes up the spare width, so a few circles stay together at the left.
    m_rowLayout->addStretch(1);
}

// ---- One circle ----

MomentsStrip::Circle::Circle(std::function<void()> onTap, QString photoUrl, QString label, CircleFlags flags, QWidget *parent)
    : QWidget(parent), m_onTap(std::move(onTap)), m_photoUrl(std::move(photoUrl)), m_label(std::move(label)), m_flags(flags)
{
    setObjectName(QStringLiteral("momentCircle"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Screen readers hear the state, such as sending, when there is one, while the tooltip keeps
    // the poster's name.
    setAccessibleName(shownLabel());
    setToolTip(m_label);
    const double scale = ThemeScope::of(this).textScale;
    setFixedSize(kWidth, rowHeightFor(scale) - 8);
    const int left = (kWidth - kAvatarSize) / 2;
    if (!m_photoUrl.isEmpty()) {
        auto *letter = new QLabel(initial());
        letter->setAlignment(Qt::AlignCenter);
        auto *photo = new CachedProfilePhoto(m_photoUrl, CachedProfilePhoto::Fit::Cover, letter, nullptr, this);
        photo->setCircular(true);
        photo->setGeometry(left + 4, 4, kAvatarSize - 8, kAvatarSize - 8);
        // The transparency used in paintEvent() does not reach a child widget, so the photo is
        // dimmed by an effect of its own.
        if (m_flags.sending) {
            auto *dim = new QGraphicsOpacityEffect(photo);
            dim->setOpacity(0.6);
            photo->setGraphicsEffect(dim);
        }
        m_photo = photo;
    }
    // A failed moment is also flagged as sending, but it gets the painted error badge in this
    // corner instead of the spinner.
    if (m_flags.sending && !m_flags.failed) {
        auto *spinner = new ButtonLoadingIndicator(kSendingLabel, std::nullopt, this);
        spinner->setGeometry(left + kAvatarSize - 22, kAvatarSize - 18, ButtonLoadingIndicator::kBox.width(),
                             ButtonLoadingIndicator::kBox.height());
        m_spinner = spinner;
    }
}

QString MomentsStrip::Circle::shownLabel() const
{
    return MomentsStrip::shownLabel(m_label, m_flags);
}

QString MomentsStrip::Circle::initial() const
{
    return m_label.isEmpty() ? QStringLiteral("U") : m_label.left(1).toUpper();
}

void MomentsStrip::Circle::tap()
{
    if (m_onTap)
        m_onTap();
}

void MomentsStrip::Circle::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The spinner's corner overlaps the photo, so it is brought to the front whenever the circle
    // is shown.
    if (m_spinner)
        m_spinner->raise();
}

void MomentsStrip::Circle::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing outside the circle is not a tap, so a press can still be called off by moving
    // away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
    QWidget::mouseReleaseEvent(event);
}

void MomentsStrip::Circle::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        tap();
        // Returns without the base class, which would ignore the key and let it travel on to the
        // parent.
        return;
    }
    QWidget::keyPressEvent(event);
}

void MomentsStrip::Circle::paintEvent(QPaintEvent *)
{
    const MaterialTheme theme = ThemeScope::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int left = (kWidth - kAvatarSize) / 2;
    // Inset by half of the widest ring pen, so a 3 pixel line stays within the avatar's square.
    const QRectF ring(left + 1.5, 1.5, kAvatarSize - 3, kAvatarSize - 3);
    const QColor primary = QColor::fromRgba(theme.scheme.primary);
    QColor ringColor = m_flags.unseen && !m_flags.add ? primary : QColor::fromRgba(theme.scheme.outlineVariant);
    if (m_flags.sending)
        ringColor.setAlphaF(0.45);
    if (m_flags.unseen && !m_flags.add && !m_flags.sending) {
        // A soft glow around the ring of a poster with something new.
        QColor glow = primary;
        // Drawn from wide and faint to narrow and stronger: i = 3 gives a pen of 8.5 at 0.08, i =
        // 1 one of 4.5 at 0.24. The layers add up towards the ring.
        for (int i = 3; i >= 1; --i) {
            glow.setAlphaF(0.08 * (4 - i));
            painter.setPen(QPen(glow, 2.5 + 2 * i));
            painter.drawEllipse(ring);
        }
    }
    painter.setPen(QPen(ringColor, m_flags.unseen && !m_flags.add ? 3.0 : 1.2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring);

    const QRectF avatar(left + 4, 4, kAvatarSize - 8, kAvatarSize - 8);
    // With a photo child the child paints this area; without one, a filled disc with the initial
    // takes its place.
    if (!m_photo) {
        QColor fill = QColor::fromRgba(theme.scheme.primaryContainer);
        if (m_flags.sending)
            fill.setAlphaF(0.6);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(avatar);
        QFont font(AppFonts::textFamily());
        font.setPixelSize(22);
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(QColor::fromRgba(theme.scheme.onPrimaryContainer));
        painter.drawText(avatar, Qt::AlignCenter, initial());
    }

    const QRectF badge(left + kAvatarSize - 22, kAvatarSize - 20, 22, 22);
    if (m_flags.add) {
        painter.setPen(QPen(QColor::fromRgba(theme.scheme.surface), 2));
        painter.setBrush(primary);
        painter.drawEllipse(badge);
        AppFonts::icon(QStringLiteral("add"), QColor::fromRgba(theme.scheme.onPrimary), 16)
            .paint(&painter, badge.adjusted(3, 3, -3, -3).toRect());
    } else if (m_flags.sending && m_flags.failed) {
        painter.setPen(QPen(QColor::fromRgba(theme.scheme.surface), 2));
        painter.setBrush(QColor::fromRgba(theme.scheme.error));
        painter.drawEllipse(badge);
        AppFonts::icon(QStringLiteral("error_outline"), QColor::fromRgba(theme.scheme.onError), 16)
            .paint(&painter, badge.adjusted(3, 3, -3, -3).toRect());
    }

    QFont labelFont(AppFonts::textFamily());
    labelFont.setPointSizeF(kLabelPointSize * theme.textScale);
    painter.setFont(labelFont);
    QColor text = QColor::fromRgba(m_flags.failed ? theme.scheme.error : theme.scheme.onSurface);
    painter.setPen(text);
    // The label gets what is left below the avatar, with 2 pixels free at each side; a longer name
    // is shortened to that width.
    const QRect labelBox(2, kAvatarSize + 6, width() - 4, height() - kAvatarSize - 6);
    const QString elided = QFontMetrics(labelFont).elidedText(shownLabel(), Qt::ElideRight, labelBox.width());
    painter.drawText(labelBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, elided);
    // Circles can be reached and triggered by keyboard, so the focused one needs a visible frame.
    if (hasFocus()) {
        painter.setPen(QPen(primary, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(rect().adjusted(1, 1, -1, -1), 8, 8);
    }
}

} // namespace nestova

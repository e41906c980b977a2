/*
 * Plays a list of moments frame by frame and moves between pictures, moments and posters by timer,
 * tap, swipe or key. The constructor groups the list by poster; after that m_index names the
 * moment shown and m_imageIndexes the picture within each. A move invalidates the running frame,
 * changes the position and requests a rebuild. The frame gate owns the progress clock, and a frame
 * is prepared under a key that is checked again after its picture has loaded. Picture lists are
 * loaded through one shared task per moment, which display and prefetching both use. Coroutines
 * can outlive the viewer, so they check it again after waiting before they touch it.
 */
#include "app/screens/moments/moments_viewer_screen.h"

#include <QJsonArray>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpression>
#include <algorithm>

#include "app/screens/moments/moment_frame_gate.h"
#include "app/screens/moments/moment_gestures.h"
#include "app/services/data/local_cache_service.h"
#include "app/services/media/music_preloader.h"
#include "app/services/utility/remote_content_cache.h"
#include "app/utils/campus_links.h"
#include "app/utils/clock_animation.h"
#include "app/utils/failure_details.h"
#include "app/utils/iso_time.h"
#include "app/widgets/decoded_image_cache.h"
#include "engine/app_lifecycle.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/frame_callbacks.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"

namespace nestova {

namespace {

const QString kMomentIdKey = QStringLiteral("id");
const QString kMomentImageUrlKey = QStringLiteral("image_url");

// A JSON value as the text the server's ids are compared by: a text as it is, a whole number
// without a fraction, nothing for anything else.
QString momentIdText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    // An id of 42 sent as a number has to equal one sent as "42", so whole numbers are written
    // without a fraction; 42.5 stays "42.5".
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (number == double(qint64(number)))
            return QString::number(qint64(number));
        return QString::number(number);
    }
    // Booleans are written out as well; null, arrays and objects fall through to the empty text.
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

// Runs detached from markViewed, where nobody awaits the result, so a failed request is logged and
// ends here.
QCoro::Task<> recordMomentView(qint64 momentId)
{
    try {
        co_await MomentsApi::recordForumMomentView(momentId);
    } catch (const std::exception &e) {
        // The moment stays marked viewed here; the server learns of it the next time.
        qCInfo(lcNetwork).noquote() << "a moment view was not recorded:" << chatFailureDetails(e);
    }
}

// The images of a moment: its local photos, none for a queued moment, else the server's list.
QCoro::Task<QList<QJsonObject>> momentImagesOf(QJsonObject moment, qint64 momentId)
{
    // An array here wins even when it is empty, and the server is not asked.
    const QJsonValue local = moment.value(QStringLiteral("local_images"));
    if (local.isArray()) {
        QList<QJsonObject> images;
        for (const QJsonValue &image : local.toArray())
            images.append(image.toObject());
        co_return images;
    }
    // The server has no pictures for a moment that is still in the outbox, so asking would fail.
    // An empty list lets the viewer treat it as loaded.
    if (MomentsApi::isQueuedMoment(moment))
        co_return QList<QJsonObject>{};
    co_return co_await MomentsApi::getForumMomentImages(momentId);
}

} // namespace

// Sets up the services, orders the list, then creates the gate and the gestures before the first
// rebuild, which needs them. Caches that the options do not supply are filled in: the shared one
// for remote content and a new one for decoded pictures.
MomentsViewerScreen::MomentsViewerScreen(QJsonObject currentUser, QList<MomentRef> moments, int initialIndex,
                                         MomentCallback onViewed, MomentCallback onDeleted, Options options,
                                         QWidget *parent)
    : QWidget(parent), m_currentUser(std::move(currentUser)), m_onViewed(std::move(onViewed)),
      m_onDeleted(std::move(onDeleted)), m_options(std::move(options))
{
    if (!m_options.remoteContent)
        m_options.remoteContent = RemoteContentCache::shared();
    if (!m_options.decodedImages)
        m_options.decodedImages = std::make_shared<DecodedImageCache>();
    m_musicPreloader = std::make_shared<MusicPreloader>(m_options.makeMusicController);

    connect(&AppLifecycle::shared(), &AppLifecycle::stateChanged, this, [this](AppLifecycle::State state) {
        // Resumed is the one state that counts as active; the gate gets false for every other.
        m_gate->setAppActive(state == AppLifecycle::State::Resumed);
    });

    // The start poster is the one of the moment chosen in the opener's list.
    QString startPoster;
    // The index refers to the opener's order, which grouping changes. The poster is therefore read
    // first and looked up again in the grouped list; an index out of range is pulled to the
    // nearest end.
    if (!moments.isEmpty()) {
        const int chosen = std::clamp(initialIndex, 0, int(moments.size()) - 1);
        startPoster = posterOf(*moments[chosen]);
    }
    m_moments = groupMomentsByPoster(moments);
    m_index = startIndex(m_moments, startPoster);

    // The frame timer keeps its full 15 s under reduced motion too: it is the pace of reading.
    m_gate = new MomentFrameGate(this);
    connect(m_gate, &MomentFrameGate::completed, this, &MomentsViewerScreen::advanceAutomatically);
    connect(m_gate, &MomentFrameGate::prefetchMusicRequested, this, &MomentsViewerScreen::prefetchMusic);
    // The gate learns which moment is shown and whether it has a soundtrack before the first
    // rebuild, as moveToMoment does for later ones.
    if (const MomentRef moment = current())
        m_gate->setCurrentMoment(MomentsApi::momentId(*moment), moment->value(QStringLiteral("music")).isObject());

    m_gestures = new MomentGestureRecognizer(this);
    connect(m_gestures, &MomentGestureRecognizer::tapped, this, [this](MomentGestureRecognizer::Zone zone) {
        // The recognizer has already decided the side, so it is turned back into an edge position.
        // Taps and the arrow keys then share tapAt and its checks.
        tapAt(zone == MomentGestureRecognizer::Zone::Previous ? 0.0 : double(width()));
    });
    connect(m_gestures, &MomentGestureRecognizer::longPressStarted, this, &MomentsViewerScreen::pauseProgress);
    connect(m_gestures, &MomentGestureRecognizer::longPressEnded, this, &MomentsViewerScreen::resumeProgress);
    connect(m_gestures, &MomentGestureRecognizer::dragEnded, this, [this](double velocityX) {
        switch (MomentGestureRecognizer::swipeFor(velocityX)) {
        case MomentGestureRecognizer::Swipe::NextPoster:
            showNextPoster();
            break;
        case MomentGestureRecognizer::Swipe::PreviousPoster:
            showPreviousPoster();
            break;
        case MomentGestureRecognizer::Swipe::None:
            break;
        }
    });

    buildViews();
    rebuild();
    // The position is copied, because the viewer may move before the next frame. The opening
    // moment is still the one marked, and moveToMoment marks those that follow. Waiting also keeps
    // the opener's callback from running inside this constructor.
    const int opened = m_index;
    afterNextFrame(this, [this, opened] { markViewed(opened); });
}

// Covers a viewer destroyed without closeViewer(). After a normal close this is the second
// dispose() call.
MomentsViewerScreen::~MomentsViewerScreen()
{
    m_musicPreloader->dispose();
}

// ---- Rules ----

QString MomentsViewerScreen::posterOf(const QJsonObject &moment)
{
    // Posters are compared as text, so a user_id of 7 and one of "7" are the same person. A
    // missing id gives an empty text.
    return momentIdText(moment.value(QStringLiteral("user_id")));
}

// Puts each poster's moments side by side, posters in order of first appearance and moments oldest
// first. Received as A's newer, B's, A's older, they come out as A's older, A's newer, B's. The
// handles are copied, so the records stay shared with the opener.
QList<MomentRef> MomentsViewerScreen::groupMomentsByPoster(const QList<MomentRef> &moments)
{
    QStringList order;
    QHash<QString, QList<MomentRef>> byPoster;
    for (const MomentRef &moment : moments) {
        const QString poster = posterOf(*moment);
        // This test must come before the line below, where operator[] creates the missing entry
        // and would make every poster look known.
        if (!byPoster.contains(poster))
            order.append(poster);
        byPoster[poster].append(moment);
    }
    QList<MomentRef> grouped;
    for (const QString &poster : std::as_const(order)) {
        QList<MomentRef> own = byPoster.value(poster);
        std::stable_sort(own.begin(), own.end(), [](const MomentRef &a, const MomentRef &b) {
            const auto at = readIsoTime(a->value(QStringLiteral("created_at")).toString());
            const auto bt = readIsoTime(b->value(QStringLiteral("created_at")).toString());
            if (!at || !bt)
                return false; // unreadable times compare equal and keep their order
            return *at < *bt;
        });
        grouped.append(own);
    }
    return grouped;
}

// Finds where to start for a poster: the first moment not yet viewed, else the poster's first,
// else 0 for a poster not in the list. With viewed, viewed, unviewed at 3, 4 and 5 the result is
// 5; with all three viewed it is 3.
int MomentsViewerScreen::startIndex(const QList<MomentRef> &grouped, const QString &poster)
{
    std::optional<int> first;
    for (int i = 0; i < grouped.size(); ++i) {
        if (posterOf(*grouped[i]) != poster)
            continue;
        if (!MomentsApi::isTrue(grouped[i]->value(QStringLiteral("is_viewed"))))
            return i;
        if (!first)
            first = i;
    }
    return first.value_or(0);
}

// Recognises a text that is nothing but an invitation: a campus link, with or without one of the
// two standard sentences before it. Such a moment gets a cover picture, which prepareProgress
// waits for.
std::optional<MomentsViewerScreen::InviteLink> MomentsViewerScreen::inviteLink(const QString &text)
{
    static const QRegularExpression phrase(
        QStringLiteral("\\A(?:Join this group|Follow this channel) on Nestova\\.\\s*"));
    QString rest = text.trimmed();
    const QRegularExpressionMatch lead = phrase.match(rest);
    if (lead.hasMatch())
        rest = rest.mid(lead.capturedLength());
    const QRegularExpressionMatch link = campusMessageLinks().match(rest);
    // The link has to span all that remains. "See" before the link moves its start off 0, and a
    // word after it makes the match shorter than the text; either way the moment counts as
    // ordinary text.
    if (!link.hasMatch() || link.capturedStart() != 0 || link.capturedLength() != rest.size())
        return std::nullopt;
    if (!link.captured(kInviteTokenGroup).isEmpty())
        return InviteLink{false, link.captured(kInviteTokenGroup)};
    if (!link.captured(kChannelIdGroup).isEmpty())
        return InviteLink{true, link.captured(kChannelIdGroup)};
    return std::nullopt; // a listing link is not an invitation
}

// The loaded list is the better source once it has pictures. Until then, or when it came back
// empty, the count noted in the record is used.
int MomentsViewerScreen::frameCount(const QJsonObject &moment, std::optional<int> loadedCount)
{
    if (loadedCount && *loadedCount > 0)
        return *loadedCount;
    return MomentsApi::imageCount(moment);
}

// Base64 is plain ASCII, so the Latin-1 conversion loses nothing. Without a text under the key the
// result is empty, which prepareFrame takes as no picture to decode.
QByteArray MomentsViewerScreen::imageBytes(const QJsonObject &image)
{
    const QJsonValue bytes = image.value(QStringLiteral("image_bytes"));
    if (!bytes.isString())
        return {};
    return QByteArray::fromBase64(bytes.toString().toLatin1());
}

// ---- State ----

QString MomentsViewerScreen::userId() const
{
    // Converted by the same rule as posterOf, so the two can be compared to tell the user's own
    // moments.
    return momentIdText(m_currentUser.value(kMomentIdKey));
}

// The playback state lives in the gate; this and the next few methods pass it on, so there is no
// second copy to keep in step.
bool MomentsViewerScreen::musicReady() const
{
    return m_gate->musicReady();
}

ClockAnimation *MomentsViewerScreen::progressController() const
{
    return m_gate->progress();
}

bool MomentsViewerScreen::paused() const
{
    return m_gate->paused();
}

bool MomentsViewerScreen::pausedByUser() const
{
    return m_gate->pausedByUser();
}

bool MomentsViewerScreen::appActive() const
{
    return m_gate->appActive();
}

// The stored position can be beyond a list that has become shorter: 4 with three pictures gives 2.
// The early return is needed because std::clamp requires its upper bound not to be below the lower
// one.
int MomentsViewerScreen::currentImageIndex(qint64 momentId, int imageCount) const
{
    if (imageCount < 1)
        return 0;
    return std::clamp(m_imageIndexes.value(momentId, 0), 0, imageCount - 1);
}

// Unlike frameCount, this takes a position in the list and answers 1 for one out of range.
int MomentsViewerScreen::momentFrameCount(int position, std::optional<int> loadedCount) const
{
    if (loadedCount && *loadedCount > 0)
        return *loadedCount;
    if (position < 0 || position >= m_moments.size())
        return 1;
    return frameCount(*m_moments[position], std::nullopt);
}

// Null when the list is empty or the index is out of range, so callers must test the handle before
// reading the record.
MomentRef MomentsViewerScreen::current() const
{
    if (m_index < 0 || m_index >= m_moments.size())
        return nullptr;
    return m_moments[m_index];
}

std::optional<qint64> MomentsViewerScreen::currentId() const
{
    const MomentRef moment = current();
    return moment ? MomentsApi::momentId(*moment) : std::nullopt;
}

// True once the list has arrived, even an empty one; a load that is running or has failed gives
// false.
bool MomentsViewerScreen::imagesAvailable(const QJsonObject &moment) const
{
    const std::optional<qint64> id = MomentsApi::momentId(moment);
    return id && m_momentImages.contains(*id);
}

// Coroutines ask this after an await. It reads members, so a guarded pointer has to be tested
// before it.
bool MomentsViewerScreen::stillOpen() const
{
    return !m_closed && Navigator::isShown(this);
}

// ---- Operations ----

void MomentsViewerScreen::markViewed(int position)
{
    if (position < 0 || position >= m_moments.size())
        return;
    const MomentRef moment = m_moments[position];
    const std::optional<qint64> id = MomentsApi::momentId(*moment);
    if (!id)
        return;
    // Written into the shared record before the opener is called, so the callback already finds
    // the moment viewed.
    moment->insert(QStringLiteral("is_viewed"), 1);
    if (m_onViewed)
        m_onViewed(*id);
    // The user's own moments and those still in the outbox are marked here but not reported to the
    // server as views.
    if (posterOf(*moment) != userId() && !MomentsApi::isQueuedMoment(*moment))
        startDetached(recordMomentView(*id));
}

SharedTask<MomentsViewerScreen::ImageList> MomentsViewerScreen::loadImages(qint64 momentId)
{
    // A load that is running or finished is handed out again, so drawing and prefetching cause one
    // request between them. deleteCurrentImage removes the entry to have the list fetched anew.
    if (auto found = m_imageLoads.constFind(momentId); found != m_imageLoads.cend())
        return *found;
    QJsonObject record;
    for (const MomentRef &moment : std::as_const(m_moments)) {
        if (MomentsApi::momentId(*moment) == momentId) {
            record = *moment;
            break;
        }
    }
    auto load = SharedTask<ImageList>::start(momentImagesOf(record, momentId));
    // Stored before runImageLoad starts, so a request for the same moment made from there finds
    // this load.
    m_imageLoads.insert(momentId, load);
    startDetached(runImageLoad(momentId, load));
    return load;
}

QCoro::Task<> MomentsViewerScreen::runImageLoad(qint64 momentId, SharedTask<ImageList> load)
{
    QPointer self(this);
    ImageList images;
    try {
        images = co_await load.result();
    } catch (const std::exception &e) {
        // The moment stays on its placeholder; the list is not asked for again.
        qCInfo(lcNetwork).noquote() << "a moment's images could not be loaded:" << chatFailureDetails(e);
        co_return;
    }
    if (!self || m_closed)
        co_return;
    // The list is kept for whichever moment it belongs to, but a redraw is requested for the
    // current one alone; lists fetched ahead arrive without disturbing the screen.
    m_momentImages.insert(momentId, images);
    if (currentId() == momentId)
        requestRebuild();
}

// Asks for a frame to be made ready to run its clock. Calls for a moment that is no longer current
// are ignored.
void MomentsViewerScreen::prepareProgress(int frame, const ImageList &images, qint64 momentId, int position)
{
    if (position != m_index)
        return;
    const QString key = MomentFrameGate::frameKey(momentId, frame);
    // Returning before the gate hears of the key leaves the frame unprepared, so a later call can
    // start it once the cover is marked ready.
    if (images.isEmpty() && m_moments[position] &&
        inviteLink(m_moments[position]->value(QStringLiteral("text")).toString()) &&
        !m_readyInviteCovers.contains(MomentFrameGate::coverKey(momentId)))
        return; // the invite cover's picture comes first
    if (!m_gate->beginPreparing(key))
        return;
    QJsonObject image;
    if (!images.isEmpty())
        image = images[std::clamp(frame, 0, int(images.size()) - 1)];
    // The work is put off until the next frame has passed. The picture's record is captured by
    // value, so a changed list cannot alter what gets loaded.
    afterNextFrame(this, [this, key, momentId, position, image] {
        startDetached(prepareFrame(key, momentId, position, image));
    });
}

QCoro::Task<> MomentsViewerScreen::prepareFrame(QString key, qint64 momentId, int position, QJsonObject image)
{
    QPointer self(this);
    // The user may have moved on while the call waited for the frame, so the position and the key
    // must both still hold.
    if (!stillOpen() || m_index != position || !m_gate->isPreparing(key))
        co_return;
    m_gate->startPreparing(key);
    if (!image.isEmpty()) {
        auto images = m_options.decodedImages;
        const QSize target = mediaTarget();
        // A picture with an address is fetched through the content cache; one without is decoded
        // from its embedded bytes. With neither, or for a text moment, the frame is ready at once.
        const QString url = image.value(kMomentImageUrlKey).toString();
        try {
            if (!url.isEmpty()) {
                co_await images->precache(m_options.remoteContent, url, target);
            } else {
                const QByteArray bytes = imageBytes(image);
                if (!bytes.isEmpty())
                    co_await images->decodeInto(DecodedImageCache::bytesKey(bytes), bytes, target);
            }
        } catch (const std::exception &e) {
            // The frame shows its broken-image icon; its timer runs all the same.
            qCInfo(lcUi).noquote() << "a moment's picture could not be loaded:" << chatFailureDetails(e);
        }
    }
    // The same test again, because loading takes time: without it a late picture could report a
    // frame that the user has already left.
    if (!self || !stillOpen() || m_index != position || !m_gate->isPreparing(key))
        co_return;
    m_gate->frameReady(key, momentId);
}

void MomentsViewerScreen::continueProgress()
{
    m_gate->continueProgress();
}

void MomentsViewerScreen::pauseProgress()
{
    m_gate->pauseProgress();
}

void MomentsViewerScreen::resumeProgress()
{
    // The gate is told whether the reply field has focus, because a user who is still typing is a
    // reason to hold the moment.
    m_gate->resumeProgress(m_replyField && m_replyField->hasFocus());
}

void MomentsViewerScreen::togglePlayback()
{
    m_gate->togglePlayback(m_replyField && m_replyField->hasFocus());
}

bool MomentsViewerScreen::eventFilter(QObject *watched, QEvent *event)
{
    // The reply field holds the moment while the user types.
    if (watched == m_replyField) {
        // Focus lost to another window or to a popup such as the field's context menu does not
        // mean that typing has ended, so those two reasons leave the moment paused.
        if (event->type() == QEvent::FocusIn)
            pauseProgress();
        else if (event->type() == QEvent::FocusOut &&
                 static_cast<QFocusEvent *>(event)->reason() != Qt::ActiveWindowFocusReason &&
                 static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
            resumeProgress();
    } else if (watched == m_caption && event->type() == QEvent::MouseButtonRelease &&
               static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && m_caption->property("fullCaption").isValid()) {
        // A long caption opens in full from a tap anywhere on it.
        if (const MomentRef moment = current())
            startDetached(showFullCaption(moment, m_caption->property("fullCaption").toString()));
        // The release is consumed here, so it is not handled a second time as a tap that would
        // change the frame.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MomentsViewerScreen::onMusicReady(qint64 momentId)
{
    if (!stillOpen())
        return;
    m_gate->onMusicReady(momentId);
}

// Prepares the next moment's soundtrack when the gate asks for it, provided the app is active and
// no other route covers the viewer.
void MomentsViewerScreen::prefetchMusic()
{
    if (!m_gate->appActive())
        return;
    const Navigator *navigator = Navigator::of(this);
    if (!navigator || !navigator->isTopRoute(this))
        return;
    QJsonValue music;
    if (m_index + 1 < m_moments.size())
        music = m_moments[m_index + 1]->value(QStringLiteral("music"));
    // No soundtrack (or no next moment) releases a clip prepared earlier.
    m_musicPreloader->preload(music.isObject() ? music : QJsonValue());
}

// Fetches ahead what comes after this frame, once per frame key. On frame 0 of 3 that is the
// second picture; on the last frame it is the next moment's poster photo, picture list and first
// picture.
void MomentsViewerScreen::prefetchFollowingFrame(int frame, const ImageList &images, qint64 momentId, int position)
{
    if (position != m_index)
        return;
    const QString key = MomentFrameGate::prefetchKey(momentId, frame);
    if (m_prefetchedFrameKeys.contains(key))
        return;
    m_prefetchedFrameKeys.insert(key);
    afterNextFrame(this, [this, frame, images, position] {
        if (frame + 1 < images.size()) {
            const QStringList urls{images[frame + 1].value(kMomentImageUrlKey).toString()};
            startDetached(prefetch(urls));
            return;
        }
        if (position + 1 >= m_moments.size())
            return;
        const MomentRef next = m_moments[position + 1];
        const QString photo = next->value(QStringLiteral("profile_picture_url")).toString();
        if (!photo.isEmpty()) {
            auto cache = LocalCacheService::shared();
            // The lambda captures nothing and takes its values as parameters on purpose: a
            // coroutine copies its parameters into its own frame, while captures would die with
            // the temporary lambda at the first suspension.
            startDetached([](std::shared_ptr<LocalCacheService> cache, QString url) -> QCoro::Task<> {
                try {
                    co_await cache->profilePhoto(url);
                } catch (const std::exception &e) {
                    qCInfo(lcUi).noquote() << "a poster's photo was not fetched ahead:" << chatFailureDetails(e);
                }
            }(cache, photo));
        }
        const std::optional<qint64> nextId = MomentsApi::momentId(*next);
        if (!nextId)
            return;
        // This is the load that the display asks for later, so the list is already there or on its
        // way when the user arrives.
        auto load = loadImages(*nextId);
        QPointer self(this);
        startDetached([](QPointer<MomentsViewerScreen> self, SharedTask<ImageList> load) -> QCoro::Task<> {
            ImageList images;
            try {
                images = co_await load.result();
            } catch (const std::exception &) {
                co_return; // a failed list fetches no picture
            }
            if (!self || images.isEmpty())
                co_return;
            const QStringList urls{images.first().value(QStringLiteral("image_url")).toString()};
            co_await self->prefetch(urls);
        }(self, load));
    });
}

QCoro::Task<> MomentsViewerScreen::prefetch(QStringList urls)
{
    QPointer self(this);
    // Held as locals so that both caches outlive the viewer while a fetch is suspended.
    auto images = m_options.decodedImages;
    auto remote = m_options.remoteContent;
    for (const QString &url : urls) {
        // Checked before each picture: closing the viewer ends the rest of the list, while one
        // failed picture is logged and the next still tried.
        if (!self || !stillOpen())
            co_return;
        if (url.isEmpty())
            continue;
        try {
            co_await images->precache(remote, url, mediaTarget());
        } catch (const std::exception &e) {
            qCInfo(lcUi).noquote() << "a picture was not fetched ahead:" << chatFailureDetails(e);
        }
    }
}

void MomentsViewerScreen::advanceAutomatically()
{
    if (!stillOpen())
        return;
    const std::optional<qint64> id = currentId();
    if (!id)
        return;
    // A list that has not arrived counts as 0 pictures, so the end of the clock moves on to the
    // next moment.
    showNext(m_index, *id, int(m_momentImages.value(*id).size()));
}

// Steps to the next picture, else to the next moment, else closes. With three pictures, frame 1
// leads to frame 2, and frame 2 leaves the moment.
void MomentsViewerScreen::showNext(int position, qint64 momentId, int imageCount)
{
    const int frame = currentImageIndex(momentId, imageCount);
    if (imageCount > 0 && frame < imageCount - 1) {
        invalidateProgress();
        m_imageIndexes.insert(momentId, frame + 1);
        requestRebuild();
    } else if (position + 1 < m_moments.size()) {
        moveToMoment(position + 1);
    } else {
        closeViewer();
    }
}

// The mirror of showNext, except that the first frame of the first moment stays put. Stepping back
// into an earlier moment returns to the picture it was left on, since its stored position is kept.
void MomentsViewerScreen::showPrevious(int position, qint64 momentId, int imageCount)
{
    const int frame = currentImageIndex(momentId, imageCount);
    if (imageCount > 0 && frame > 0) {
        invalidateProgress();
        m_imageIndexes.insert(momentId, frame - 1);
        requestRebuild();
    } else if (position > 0) {
        moveToMoment(position - 1);
    }
}

void MomentsViewerScreen::moveToMoment(int position)
{
    if (position < 0 || position >= m_moments.size())
        return;
    // The old moment's clock and music state are dropped while m_index still names it, so nothing
    // left over from it counts for the new one.
    m_gate->clearMusicReady();
    invalidateProgress();
    if (m_replyField) {
        // A draft was meant for the old moment's poster; kept, it would go to whoever is shown
        // next, because sendMomentReply reads the field as it stands.
        m_replyField->clear();
        m_replyField->clearFocus();
    }
    m_index = position;
    const MomentRef moment = m_moments[position];
    m_gate->setCurrentMoment(MomentsApi::momentId(*moment), moment->value(QStringLiteral("music")).isObject());
    requestRebuild();
    markViewed(position);
}

void MomentsViewerScreen::invalidateProgress()
{
    m_gate->invalidate();
}

// Skips the rest of this poster's moments and lands on the next poster's first unviewed one, or
// their first when all are viewed. Moments without a poster id are passed over, and at the last
// poster nothing happens.
void MomentsViewerScreen::showNextPoster()
{
    const MomentRef moment = current();
    if (!moment)
        return;
    const QString poster = posterOf(*moment);
    for (int i = m_index + 1; i < m_moments.size(); ++i) {
        const QString other = posterOf(*m_moments[i]);
        if (other.isEmpty() || other == poster)
            continue;
        if (const std::optional<int> target = firstMomentForPoster(other))
            moveToMoment(*target);
        return;
    }
}

void MomentsViewerScreen::showPreviousPoster()
{
    const MomentRef moment = current();
    if (!moment)
        return;
    const QString poster = posterOf(*moment);
    // Walking back meets the earlier poster's last moment first, so firstMomentForPoster is needed
    // to find where their moments should start.
    for (int i = m_index - 1; i >= 0; --i) {
        const QString other = posterOf(*m_moments[i]);
        if (other.isEmpty() || other == poster)
            continue;
        if (const std::optional<int> target = firstMomentForPoster(other))
            moveToMoment(*target);
        return;
    }
}

// The same choice as startIndex, but a poster not in the list gives no value where startIndex
// gives 0.
std::optional<int> MomentsViewerScreen::firstMomentForPoster(const QString &posterId) const
{
    std::optional<int> first;
    for (int i = 0; i < m_moments.size(); ++i) {
        if (posterOf(*m_moments[i]) != posterId)
            continue;
        if (!MomentsApi::isTrue(m_moments[i]->value(QStringLiteral("is_viewed"))))
            return i;
        if (!first)
            first = i;
    }
    return first;
}

void MomentsViewerScreen::tapAt(double x)
{
    const std::optional<qint64> id = currentId();
    if (!id || !m_momentImages.contains(*id))
        return; // taps wait for the image list
    const int count = int(m_momentImages.value(*id).size());
    // The side is decided from the current width, so a resized window moves the boundary with it.
    if (MomentGestureRecognizer::tapZone(x, width()) == MomentGestureRecognizer::Zone::Previous)
        showPrevious(m_index, *id, count);
    else
        showNext(m_index, *id, count);
}

void MomentsViewerScreen::closeViewer()
{
    if (m_closed)
        return;
    // Set before anything else, so that a second call, even one made from a closed() handler,
    // returns at once and running coroutines see the viewer as closed.
    m_closed = true;
    m_gate->invalidate();
    m_musicPreloader->dispose();
    QPointer self(this);
    Q_EMIT closed();
    // A handler of closed() may destroy the viewer, so the pointer is tested before the route is
    // popped.
    if (!self)
        return;
    if (Navigator *navigator = Navigator::of(this))
        navigator->popRoute(this);
}

// ---- Input ----

void MomentsViewerScreen::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Takes the focus from the reply field, so a click on the moment ends typing and the keys
    // below reach the viewer.
    setFocus(Qt::MouseFocusReason);
    // Gestures are timed by the monotonic clock, so a change of the system time cannot distort a
    // long press or a swipe's speed.
    m_gestures->press(event->position(), Clock::current().monotonicMs());
    event->accept();
}

void MomentsViewerScreen::mouseMoveEvent(QMouseEvent *event)
{
    m_gestures->move(event->position(), Clock::current().monotonicMs());
    event->accept();
}

void MomentsViewerScreen::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The width is passed along because the recognizer has to tell which side of the viewer a tap
    // fell on.
    m_gestures->release(event->position(), Clock::current().monotonicMs(), width());
    event->accept();
}

void MomentsViewerScreen::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        // Left and Right act as taps on the outer edges, so like taps they wait for the picture
        // list.
        tapAt(0);
        break;
    case Qt::Key_Right:
        tapAt(width());
        break;
    case Qt::Key_Up:
        showPreviousPoster();
        break;
    case Qt::Key_Down:
        showNextPoster();
        break;
    case Qt::Key_Space:
        togglePlayback();
        break;
    case Qt::Key_Escape:
        closeViewer();
        break;
    default:
        // Other keys go to the base class and skip the accept() below, so a parent widget can
        // still handle them.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

} // namespace nestova

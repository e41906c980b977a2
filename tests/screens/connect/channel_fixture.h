/*
 * Sets up a channel screen with a scripted backend, a live socket, a local cache and a navigator,
 * for tests to derive from. `SetUp` registers the routes, and those for the viewer, details and
 * updates read the fixture's fields at request time, so a test changes a reply by assigning a
 * field. `open` then pushes the screen and normally waits for it to settle, after which the
 * request helpers tell what was sent. Live updates need `connectLive` first, since they are pushed
 * over its connection. `TearDown` lets held replies go before it takes the objects apart.
 */
#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include "app/screens/connect/campus_channel_rows.h"
#include "app/screens/connect/campus_channel_screen.h"
#include "app/services/business/campus_api.h"
#include "app/services/communication/social_live.h"
#include "app/services/data/chat_deletion_events.h"
#include "app/services/data/local_cache_service.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "tests/support/live_test.h"
#include "tests/support/run_sync.h"

namespace nestova::test {

using namespace std::chrono_literals;

// The same id is stored in the preferences, returned by "/auth/me" and used for the cache and
// deletions, so they all concern one user.
inline const QString kChannelViewer = QStringLiteral("5b1e7c2a-3d4f-4a6b-9c8d-0e1f2a3b4c5d");
inline const QString kChannelId = QStringLiteral("7d3c2a10-1b2c-4d5e-8f90-a1b2c3d4e5f6");

inline QJsonObject channelUpdate(const QString &id, const QString &createdAt, const QString &body = QStringLiteral("Hello"))
{
    return QJsonObject{{"id", id}, {"createdAt", createdAt}, {"body", body}};
}

// Updates "u<first>" .. "u<first+count-1>" a minute apart from 08:00 UTC, newest first.
inline QJsonArray channelUpdates(int first, int count)
{
    // The number sets both id and time: `channelUpdates(3, 2)` gives "u004" at 08:04, then "u003"
    // at 08:03. Padding to three digits keeps ids in time order as text up to "u999". A count of 0
    // gives an empty array.
    const QDateTime start(QDate(2026, 3, 5), QTime(8, 0), Qt::UTC);
    QJsonArray items;
    for (int k = first + count - 1; k >= first; --k)
        items.append(channelUpdate(QStringLiteral("u%1").arg(k, 3, 10, QLatin1Char('0')),
                                   start.addSecs(60 * k).toString(Qt::ISODate)));
    return items;
}

// The channel screen over the fake backend, the fake live socket and a cache of the test's own.
// The channel's details come from `details`, its update pages from `pages` (by the `before`
// cursor, "" for the first page); each route can be held or failed.
class ChannelTest : public LiveTest {
protected:
    void SetUp() override
    {
        // The base comes first because the lines below already use its `prefs` and `backend`.
        LiveTest::SetUp();
        prefs->values.insert("userId", kChannelViewer);
        backend->on("GET", "/auth/me", [this](const RecordedRequest &) {
            // Failure and hold are independent: with both set, the error reply itself is held
            // until released.
            FakeReply reply = meFailure ? *meFailure : FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", kChannelViewer}}}});
            return holdMe ? reply.held() : reply;
        });
        // `[^/]+$` allows no further slash, so longer paths such as "/updates" or "/members" do
        // not match this route.
        backend->onPattern("GET", QRegularExpression("^/social/channels/[^/]+$"), [this](const RecordedRequest &) {
            FakeReply reply = detailsFailure ? *detailsFailure : FakeReply::json(QJsonObject{{"channel", details}});
            return holdDetails ? reply.held() : reply;
        });
        backend->onPattern("GET", QRegularExpression("^/social/channels/[^/]+/updates$"), [this](const RecordedRequest &request) {
            const QString before = request.queryValue("before");
            // A set failure wins over any page. A cursor without a page gets an empty list and a
            // null `nextCursor`, so paging ends there instead of failing.
            FakeReply reply = updatesFailure ? *updatesFailure
                              : pages.contains(before) ? FakeReply::json(pages.value(before))
                                                       : FakeReply::json(QJsonObject{{"items", QJsonArray()}, {"nextCursor", QJsonValue::Null}});
            return holdUpdates ? reply.held() : reply;
        });
        const auto ok = [](const RecordedRequest &) { return FakeReply::json(QJsonObject{{"ok", true}}); };
        backend->onPattern("PUT", QRegularExpression("^/social/channels/[^/]+/read$"), ok);
        backend->onPattern("PUT", QRegularExpression("^/social/channels/[^/]+/follow$"), ok);
        // The two counts differ so that a test can tell which mode was asked for: 2 for
        // "question", 5 for anything else.
        backend->onPattern("GET", QRegularExpression("^/social/channels/[^/]+/spillbox$"), [](const RecordedRequest &request) {
            return FakeReply::json(QJsonObject{{"items", QJsonArray()},
                                               {"prompts", QJsonArray()},
                                               {"pendingCount", request.queryValue("mode") == "question" ? 2 : 5}});
        });
        backend->onPattern("DELETE", QRegularExpression("^/social/channels/[^/]+/files/[^/]+$"), ok);
        backend->on("GET", "/social/unread", FakeReply::json(QJsonObject{{"channels", 0}, {"groups", 0}}));
        details = QJsonObject{{"id", kChannelId}, {"name", "Campus radio"}, {"followerCount", 12}, {"isAdmin", false}};
        cache = std::make_shared<LocalCacheService>();
        social = std::make_shared<SocialApi>();
        // `api` is built on the `social` object made just above, and `open` needs it, the cache
        // and the navigator to be ready.
        api = CampusApi(social);
        navigator = std::make_unique<Navigator>();
        navigator->resize(1280, 800);
        // A plain widget lies at the bottom of the stack, so a screen pushed by a test has a route
        // beneath it to return to.
        opener = new QWidget;
        pushes.emplace_back(navigator->push(opener, "opener"));
        navigator->show();
    }
    void TearDown() override
    {
        // The flags are cleared before the release, so a request sent in answer to a released
        // reply is not held again. The navigator goes before the cache, and the base is torn down
        // last because the backend is still used here.
        holdMe = holdDetails = holdUpdates = false;
        backend->releaseAll();
        navigator.reset();
        pushes.clear();
        cache.reset();
        LiveTest::TearDown();
    }

    // Pass `settle` as false when a reply is being held: settling waits for the backend to hold
    // nothing, so it would time out.
    CampusChannelScreen *open(std::optional<QString> updateId = std::nullopt, bool canAdmin = false, bool settle = true)
    {
        screen = new CampusChannelScreen(api, QJsonObject{{"id", kChannelId}, {"name", "Campus radio"}}, canAdmin, cache,
                                         updateId);
        pushes.emplace_back(navigator->push(screen, "CampusChannelScreen"));
        if (settle)
            this->settle();
        return screen;
    }
    void settle()
    {
        EXPECT_TRUE(waitUntil([this] {
            // A screen that is already destroyed counts as settled. Otherwise loading, held
            // replies, the source's handing and background measuring must all be over at the same
            // moment.
            return !screen || (!screen->loading() && !screen->loadingOlder() && backend->heldCount() == 0 &&
                               !screen->source()->handing() && !screen->timeline()->measuringInBackground());
        }));
        // Runs what the load left for after the next frame.
        runPostedEvents();
    }
    QList<RecordedRequest> requestsTo(const QByteArray &method, const QString &suffix) const
    {
        QList<RecordedRequest> found;
        // The suffix is compared with the end of the path, so "/members" does not match
        // "/members/esi". The prefix keeps out other routes such as "/social/unread".
        for (const RecordedRequest &request : backend->requests())
            if (request.method == method && request.path.startsWith("/social/channels/") && request.path.endsWith(suffix))
                found << request;
        return found;
    }
    // Counts every request for updates, older pages as well as first ones.
    int updateLoads() const { return int(requestsTo("GET", "/updates").size()); }
    QStringList readMarkers() const
    {
        QStringList ids;
        for (const RecordedRequest &request : requestsTo("PUT", "/read"))
            ids << request.json().toObject().value("updateId").toString();
        return ids;
    }
    void cacheHistory(QJsonArray items, QJsonValue nextCursor = QJsonValue::Null)
    {
        // The cached name differs from the "Campus radio" the backend gives, so a test can see
        // which of the two is shown. A cursor that is not a string is stored as none.
        runSync(cache->cacheChannelHistory(kChannelViewer, kChannelId, QJsonObject{{"id", kChannelId}, {"name", "Cached radio"}},
                                           nextCursor.isString() ? std::optional<QString>(nextCursor.toString()) : std::nullopt,
                                           items));
    }
    void connectLive()
    {
        SocialLive::shared().start();
        // Waits for the connection and then for a first frame from the client, so a test does not
        // push before the client has spoken.
        ASSERT_TRUE(sockets->waitForConnections(1));
        ASSERT_TRUE(sockets->waitForFrames(0, 1));
    }
    void pushChannelUpdate(const QString &channelId)
    {
        // The revision belongs to a shared object and may not start at zero, so it is read before
        // the push and compared with that value.
        const qint64 before = SocialLive::shared().channelRevision();
        sockets->push(0, QJsonObject{{"type", "channel.updated"}, {"data", QJsonObject{{"channelId", channelId}}}});
        ASSERT_TRUE(waitUntil([&] { return SocialLive::shared().channelRevision() > before; }));
    }
    void applyDeletion(const QString &kind, const QString &targetId, const QString &channelId = kChannelId)
    {
        // Reports the deletion directly, so no live connection is needed.
        ChatDeletionEvents::applied(kChannelViewer, QJsonObject{{"channelId", channelId}, {"kind", kind}, {"targetId", targetId}});
    }
    static QJsonObject page(QJsonArray items, QJsonValue nextCursor = QJsonValue::Null)
    {
        // A null cursor marks the last page. To script two pages, give the one under "" a cursor
        // such as "c1" and store the next under "c1".
        return QJsonObject{{"items", items}, {"nextCursor", nextCursor}};
    }

    QJsonObject details;
    QHash<QString, QJsonObject> pages;
    // While one of these is empty, its route gives the normal reply.
    std::optional<FakeReply> meFailure;
    std::optional<FakeReply> detailsFailure;
    std::optional<FakeReply> updatesFailure;
    bool holdMe = false;
    bool holdDetails = false;
    bool holdUpdates = false;
    std::shared_ptr<LocalCacheService> cache;
    std::shared_ptr<SocialApi> social;
    CampusApi api;
    std::unique_ptr<Navigator> navigator;
    QPointer<QWidget> opener;
    // Turns null when the screen is destroyed, which `settle` checks before using it.
    QPointer<CampusChannelScreen> screen;
    // Keeps the pending result of each push until `TearDown`, after the navigator is gone; derived
    // fixtures add theirs here too.
    std::vector<Pending<QVariant>> pushes;
};

} // namespace nestova::test

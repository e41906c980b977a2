/*
 * Runs the strip of moment circles against a fake server, an outbox with its store and a
 * navigator, and checks what it lists, when it reloads and what a tap opens. The first tests put
 * tables through the strip's static rules. The others serve pages or queue tasks, show the strip,
 * wait until it settles and compare its records, its circles and the requests that were sent. A
 * load asks for the user and lists queued moments ahead of the server's; notices during a load
 * lead to one follow-up. Strip and viewer share the records, so what the viewer writes the strip
 * shows.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>

#include "app/screens/moments/create_moment_screen.h"
#include "app/screens/moments/moments_strip.h"
#include "app/screens/moments/moments_viewer_screen.h"
#include "app/services/data/offline_queue_service.h"
#include "engine/app_lifecycle.h"
#include "tests/screens/moments/moment_outbox_fixture.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;
using Strip = MomentsStrip;
using Flags = MomentsStrip::CircleFlags;

// The first seven hex digits decide the negative id a queued moment gets: 1a2b3c4 is 27,440,068,
// and its complement is -27,440,069.
const QString kTaskA = QStringLiteral("1a2b3c4d-0000-4000-8000-00000000000a");
const QString kTaskB = QStringLiteral("00000001-0000-4000-8000-00000000000b");
// Begins with seven zeros like kTaskB, so both give -1; a list showing the two together would have
// two records with one id.
const QString kTaskC = QStringLiteral("0000000f-0000-4000-8000-00000000000c");
const QString kTaskD = QStringLiteral("fffffff0-0000-4000-8000-00000000000d");

QList<qint64> idsOf(const QList<MomentRef> &moments)
{
    QList<qint64> out;
    for (const MomentRef &moment : moments)
        out << moment->value("id").toInteger();
    return out;
}

TEST(MomentsStripRulesTest, AQueuedMomentsIdIsTheComplementOfTheTaskIdsFirstSevenDigits)
{
    // The complement of n is -n - 1: seven zeros give -1 and fffffff gives -268,435,456, so the
    // ids stay below zero and cannot meet a positive server id. With the hyphens dropped,
    // "00-00-00-a-fff" starts with 000000a, that is 10, and becomes -11.
    const struct {
        QString taskId;
        qint64 id;
    } cases[] = {
        {"1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d", -27'440'069},
        {"fffffff0-0000-4000-8000-000000000000", -268'435'456},
        {"0000000f-0000-4000-8000-000000000000", -1},
        {"00-00-00-a-fff", -11}, // hyphens anywhere are dropped first
        {"ABCDEF12-0000-4000-8000-000000000000", ~qint64(0xABCDEF1)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Strip::queuedMomentId(c.taskId), c.id) << qPrintable(c.taskId);
    // Too short, not hexadecimal and empty: a bad task id is refused with an exception instead of
    // being turned into some id.
    for (const QString bad : {QStringLiteral("12345"), QStringLiteral("xyz12345-0000"), QString()})
        EXPECT_THROW(Strip::queuedMomentId(bad), FormatException) << qPrintable(bad);
}

TEST(MomentsStripRulesTest, CirclesGroupPostersAndRaiseTheirFlags)
{
    const auto moment = [](QJsonObject fields) { return std::make_shared<QJsonObject>(std::move(fields)); };
    // Ana's moments are both viewed, so no flag is raised; one unviewed moment among cleo's is
    // enough. Poster 9 comes as a number and as a text and still gets one circle, at index 7 where
    // it first appears.
    const QList<MomentRef> moments{
        moment({{"id", -1}, {"user_id", "me"}, {"username", "mira"}, {"is_queued", true}, {"failed", true}, {"is_viewed", 0}}),
        moment({{"id", -2}, {"user_id", "me"}, {"username", "mira"}, {"is_queued", true}, {"failed", false}, {"is_viewed", 0}}),
        moment({{"id", 3}, {"user_id", "ana"}, {"username", "ana"}, {"is_viewed", 1}, {"profile_picture_url", "https://p/ana.jpg"}}),
        moment({{"id", 4}, {"user_id", "ana"}, {"username", "ana"}, {"is_viewed", true}}),
        moment({{"id", 5}, {"user_id", "ben"}, {"username", "ben"}, {"is_viewed", "TRUE"}}),
        moment({{"id", 6}, {"user_id", "cleo"}, {"is_viewed", 1}}),
        moment({{"id", 7}, {"user_id", "cleo"}, {"is_viewed", "no"}}),
        moment({{"id", 8}, {"user_id", 9}, {"username", "dan"}, {"is_queued", true}, {"is_viewed", 0}}),
        moment({{"id", 9}, {"user_id", "9"}, {"username", "dan"}, {"is_viewed", 1}}),
    };
    // The four flags stand for the Add Moment circle, a failed moment, a queued one and an unseen
    // one. A failed moment outranks a queued one in the words shown, so "me" reads "Not sent"
    // although another of its moments is still waiting. Cleo's records have no username, which
    // gives "User".
    const struct {
        QString user;
        int position;
        QString label;
        QString shown;
        Flags flags;
        QString photo;
    } expected[] = {
        {"me", 0, "mira", "Not sent", Flags{false, true, true, true}, ""},
        {"ana", 2, "ana", "ana", Flags{}, "https://p/ana.jpg"},
        // "TRUE" is seen, as the viewer reads it.
        {"ben", 4, "ben", "ben", Flags{}, ""},
        {"cleo", 5, "User", "User", Flags{false, false, false, true}, ""},
        {"9", 7, "dan", "Sending...", Flags{false, false, true, true}, ""},
    };
    const QList<Strip::Poster> posters = Strip::posters(moments);
    // Fatal, because the loop uses the posters' index on the expected rows and would run past
    // their end if there were more.
    ASSERT_EQ(posters.size(), std::size(expected));
    for (int i = 0; i < posters.size(); ++i) {
        SCOPED_TRACE(qPrintable(expected[i].user));
        EXPECT_EQ(posters[i].userId, expected[i].user);
        EXPECT_EQ(posters[i].position, expected[i].position);
        EXPECT_EQ(posters[i].label, expected[i].label);
        EXPECT_EQ(Strip::shownLabel(posters[i].label, posters[i].flags), expected[i].shown);
        EXPECT_TRUE(posters[i].flags == expected[i].flags);
        EXPECT_EQ(posters[i].photoUrl, expected[i].photo);
    }
}

TEST(MomentsStripRulesTest, TheRowGrowsWithTheTextScaleWithinAHundredPixels)
{
    // A scale below 1 does not shrink the row: 0.8 keeps 114. At 1.5 it gains 6 pixels, at 2.0 it
    // gains 11, and at 20.0 the gain stops at 100, which gives 214.
    const struct {
        double scale;
        int height;
    } cases[] = {{1.0, 114}, {0.8, 114}, {2.0, 125}, {1.5, 120}, {20.0, 214}};
    for (const auto &c : cases)
        EXPECT_EQ(Strip::rowHeightFor(c.scale), c.height) << c.scale;
}

TEST(MomentsStripRulesTest, PhotoBlobsAreReadAsListsOfTexts)
{
    EXPECT_EQ(Strip::photoTexts("[]"), QJsonArray());
    EXPECT_EQ(Strip::photoTexts("[\"b25l\",\"dHdv\"]"), (QJsonArray{"b25l", "dHdv"}));
    EXPECT_EQ(Strip::photoTexts(" [ \"b25l\" ,\n\"dHdv\" ] "), (QJsonArray{"b25l", "dHdv"}));
    // Escapes take the general road and still read.
    EXPECT_EQ(Strip::photoTexts("[\"ab\\/cd\"]"), QJsonArray{"ab/cd"});
    // An object, a list holding a number, a list cut short and plain words: each is refused as a
    // whole, so no caller gets half a list of photos.
    for (const QByteArray bad : {QByteArray("{}"), QByteArray("[1]"), QByteArray("[\"a\""), QByteArray("not json")})
        EXPECT_THROW(Strip::photoTexts(bad), FormatException) << bad.constData();
}

class MomentsStripTest : public MomentOutboxTest {
protected:
    // The first load runs within this call, so pages to be served and tasks to be queued for it
    // have to be in place before.
    Strip *show()
    {
        strip = new Strip(api, nullptr, service);
        shown = std::make_unique<Pending<QVariant>>(navigator->push(strip, "strip"));
        settle();
        return strip;
    }
    // Waits until no load runs and none is asked for, and the queued moments' photos are read.
    void settle()
    {
        // A finished load alone is not enough: a requested follow-up would start right after it,
        // and photos are read once the list is already shown.
        ASSERT_TRUE(waitUntil([this] { return !strip->loading() && !strip->reloadRequested() && !strip->readingPhotos(); }));
    }
    QStringList cursorsAsked() const
    {
        QStringList out;
        for (const RecordedRequest &request : backend->requestsTo("GET", "/social/moments"))
            out << request.queryValue("before");
        return out;
    }

    Strip *strip = nullptr;
    std::unique_ptr<Pending<QVariant>> shown;
};

TEST_F(MomentsStripTest, WithNothingLiveOnlyAddMomentShows)
{
    show();
    ASSERT_EQ(strip->circles().size(), 1);
    EXPECT_EQ(strip->circles()[0]->label(), "Add Moment");
    EXPECT_TRUE(strip->circles()[0]->flags() == (Flags{true, false, false, false}));
    // No photo: the label's first letter.
    EXPECT_EQ(strip->circles()[0]->initial(), "A");
    EXPECT_EQ(strip->messageText(), "");
    EXPECT_EQ(strip->currentUser(), std::optional<QJsonObject>(user));
}

TEST_F(MomentsStripTest, UnfinishedMomentTasksBecomeQueuedRecordsAheadOfTheServersMoments)
{
    const QJsonObject selection{{"trackId", "t1"}, {"startSeconds", 2}, {"durationSeconds", 15}, {"volume", 0.8}};
    const QJsonObject track{{"id", "t1"}, {"title", "Campus Morning"}, {"artist", "Quad"}, {"url", "https://m/t1.mp3"}};
    // Carries both the music selection and the track, which the record needs for its music; the
    // task below with the selection alone gets none.
    const QueuedTask a = queueMoment(kTaskA, "Sunny", QJsonArray{"b25l", "dHdv"},
                                     QJsonObject{{"music", selection}, {"musicTrack", track}});
    queueMoment(kTaskB, "no blob", std::nullopt);
    const QueuedTask c = queueMoment(kTaskC, "sent", QJsonArray{});
    // A completed task is no longer listed, and neither is the text message queued further down,
    // which is not a moment.
    runSync(service->queue()->update(c, QJsonObject{{"status", "completed"}}));
    const QueuedTask d = queueMoment(kTaskD, "refused", QJsonArray{}, QJsonObject{{"music", selection}});
    failTask(d, "Too long");
    runSync(service->queue()->enqueue("c1", QJsonObject{{"body", "hi"}}, TaskType::dmTextMessage, kUser));
    servePage("", QJsonArray{serverMoment(5, "ana")});
    show();

    // Queued moments keep the order in which they were queued, the failed one included, and the
    // server's 5 comes last.
    ASSERT_EQ(idsOf(strip->moments()), (QList<qint64>{-27'440'069, -1, -268'435'456, 5}));
    QJsonObject music = selection;
    music.insert("track", track);
    // The task gives no photo count, so 2 comes from the texts in the blob. Local images are
    // numbered downwards from -1, apart from positive server ids.
    const QJsonObject expectedA{
        {"id", -27'440'069}, {"user_id", kUser}, {"username", "mira.student"}, {"profile_picture_url", ""},
        {"text", "Sunny"}, {"music", music}, {"created_at", a.value("createdAt")}, {"subject_title", ""},
        {"image_count", 2}, {"is_queued", true}, {"is_viewed", 0}, {"failed", false}, {"taskId", kTaskA},
        {"local_images", QJsonArray{QJsonObject{{"id", -1}, {"image_bytes", "b25l"}}, QJsonObject{{"id", -2}, {"image_bytes", "dHdv"}}}}};
    EXPECT_EQ(*strip->moments()[0], expectedA);
    // A task without a blob is a text-only moment.
    EXPECT_EQ(strip->moments()[1]->value("image_count"), 0);
    EXPECT_EQ(strip->moments()[1]->value("local_images"), QJsonArray());
    // Music needs both maps; the failed task is marked.
    EXPECT_FALSE(strip->moments()[2]->contains("music"));
    EXPECT_EQ(strip->moments()[2]->value("failed"), true);

    // The user's own circle comes first and reads "Not sent" with the failed one among them.
    const QList<Strip::Circle *> circles = strip->circles();
    ASSERT_EQ(circles.size(), 3);
    EXPECT_EQ(circles[1]->shownLabel(), "Not sent");
    EXPECT_EQ(circles[2]->shownLabel(), "ana");
}

TEST_F(MomentsStripTest, AMomentIsListedFromItsPhotoCountAndItsPhotosAreReadAfterTheLoad)
{
    // Stored as the composer queues it: the task keeps the number of its photos.
    const QByteArray one("first photo"), two("second photo");
    queueMoment(kTaskA, "Two photos", QJsonArray{QString::fromLatin1(one.toBase64()), QString::fromLatin1(two.toBase64())},
                QJsonObject{{"photoCount", 2}});
    // A counted task whose blob is gone has no photos; a count is not trusted without its blob.
    queueMoment(kTaskB, "blob gone", std::nullopt, QJsonObject{{"photoCount", 3}});
    servePage("", QJsonArray{serverMoment(5, "ana")});

    // What the first load shows when it ends, and a tap on the user's circle at that moment. (A
    // follow-up load, asked by a change during the first, lists again, with the photos read by then.)
    std::optional<QJsonObject> listed;
    bool readingWhenListed = false;
    std::unique_ptr<Pending<void>> opening;
    strip = new Strip(api, nullptr, service);
    QObject::connect(strip, &Strip::listed, strip, [&] {
        if (listed)
            return;
        // A copy holds the record as it was first listed; looking at the strip's record later
        // would show the photos that have come since.
        listed = *strip->moments().first();
        readingWhenListed = strip->readingPhotos();
        // Opened while the photos are still being read, so the open has to wait for them; the
        // Pending keeps it going after the slot returns.
        opening = std::make_unique<Pending<void>>(strip->open(0));
    });
    shown = std::make_unique<Pending<QVariant>>(navigator->push(strip, "strip"));
    ASSERT_TRUE(waitUntil([&] { return listed.has_value(); }));
    EXPECT_EQ(listed->value("text"), "Two photos");
    EXPECT_EQ(listed->value("image_count"), 2);
    EXPECT_FALSE(listed->contains("local_images"));
    EXPECT_TRUE(readingWhenListed);

    // The viewer opens once the photos are in, on the strip's own records.
    ASSERT_TRUE(waitUntil([this] { return navigator->topRouteName() == "MomentsViewerScreen"; }));
    EXPECT_FALSE(strip->readingPhotos());
    const QJsonObject photos = *strip->moments().first();
    EXPECT_EQ(photos.value("image_count"), 2);
    EXPECT_EQ(photos.value("local_images"),
              (QJsonArray{QJsonObject{{"id", -1}, {"image_bytes", QString::fromLatin1(one.toBase64())}},
                          QJsonObject{{"id", -2}, {"image_bytes", QString::fromLatin1(two.toBase64())}}}));
    auto *viewer = qobject_cast<MomentsViewerScreen *>(navigator->topRoute());
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->moments().contains(strip->moments().first()));
    const MomentRef gone = strip->moments()[1];
    EXPECT_EQ(gone->value("text"), "blob gone");
    EXPECT_EQ(gone->value("image_count"), 0);
    EXPECT_EQ(gone->value("local_images"), QJsonArray());
    navigator->popRoute(viewer);
    ASSERT_TRUE(opening->waitDone());
}

TEST_F(MomentsStripTest, PagingFollowsTheCursorUntilItIsMissingOrRepeated)
{
    // In the second case page 10 names 10 again, and following it would ask for the same page
    // without end. In the third 20.9 is sent as 20, and the last page is empty and has no cursor,
    // so 1 and 2 remain.
    const struct {
        const char *name;
        QList<std::tuple<QString, QList<qint64>, std::optional<double>>> pages;
        QStringList asked;
        QList<qint64> ids;
    } cases[] = {
        {"a missing cursor ends it", {{"", {1, 2}, 10}, {"10", {3}, std::nullopt}}, {"", "10"}, {1, 2, 3}},
        {"the cursor just sent ends it", {{"", {1}, 10}, {"10", {2}, 10}}, {"", "10"}, {1, 2}},
        {"a cursor is cut to an integer", {{"", {1}, 20.9}, {"20", {2}, 7}, {"7", {}, std::nullopt}}, {"", "20", "7"}, {1, 2}},
    };
    show();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Pages of the case before would otherwise still answer; a cursor without a page gets an
        // empty list.
        pages.clear();
        for (const auto &[before, ids, next] : c.pages) {
            QJsonArray moments;
            for (qint64 id : ids)
                moments.append(serverMoment(id, "p" + QString::number(id)));
            servePage(before, moments, next);
        }
        // Forgets the requests of the first show and of earlier cases, so the cursors are those of
        // this load.
        backend->clearRequests();
        runSync(strip->load());
        EXPECT_EQ(cursorsAsked(), c.asked);
        EXPECT_EQ(idsOf(strip->moments()), c.ids);
        EXPECT_EQ(strip->error(), std::nullopt);
    }
}

TEST_F(MomentsStripTest, AFailedPageKeepsTheEarlierLiveServerMomentsWithTheError)
{
    queueMoment(kTaskB, "queued", QJsonArray{});
    // Moment 2 expired five seconds ago and 3 has an unreadable time. A load that succeeds lists
    // both as the server sent them; the expiry is looked at when a failed load falls back on the
    // old records.
    servePage("", QJsonArray{serverMoment(1, "ana"), serverMoment(2, "ben", {{"expires_at", isoIn(-5)}}),
                             serverMoment(3, "cleo", {{"expires_at", "soon"}}), serverMoment(4, "dan")});
    show();
    ASSERT_EQ(idsOf(strip->moments()), (QList<qint64>{-1, 1, 2, 3, 4}));

    // Two pages arrive, the third fails: both are dropped.
    servePage("", QJsonArray{serverMoment(11, "eve")}, 10);
    servePage("10", QJsonArray{serverMoment(12, "fay")}, 20);
    pages.insert("20", FakeReply::json(QJsonObject{{"error", QJsonObject{{"code", "BUSY"}, {"message", "Moments are resting."}}}}, 422));
    // Sets off the strip's own reload, which comes every 60 s. Moments 1 and 4 expire after an
    // hour, so they are still live.
    clock->advance(60s);
    settle();
    EXPECT_EQ(cursorsAsked().mid(1), (QStringList{"", "10", "20"}));
    // The queued moment is rebuilt from the outbox; of the old ones only the unexpired with a
    // readable time stay.
    EXPECT_EQ(idsOf(strip->moments()), (QList<qint64>{-1, 1, 4}));
    EXPECT_EQ(strip->error(), std::optional<QString>("Moments are resting. (BUSY, HTTP 422)"));
    EXPECT_EQ(strip->messageText(), "Moments are resting. (BUSY, HTTP 422) Pull down to refresh.");

    // While the next load runs the line says so; a reply without a list is a failure too.
    holdMoments = true;
    pages.insert("", FakeReply::json(QJsonObject{{"items", QJsonArray{}}}));
    // Kept pending, because the reply is held and waiting for the load here would not end.
    Pending<void> reload(strip->load());
    ASSERT_TRUE(backend->waitForRequests(int(backend->requests().size()) + 1));
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 1; }));
    EXPECT_EQ(strip->messageText(), "Refreshing moments…");
    backend->releaseAll();
    ASSERT_TRUE(reload.waitDone());
    EXPECT_TRUE(strip->error().has_value());
    // The second failure leaves the list as the first one left it, so failures in a row cost no
    // further live moments.
    EXPECT_EQ(idsOf(strip->moments()), (QList<qint64>{-1, 1, 4}));
}

TEST_F(MomentsStripTest, AFailedSignInCheckKeepsTheCirclesAndShowsItsText)
{
    servePage("", QJsonArray{serverMoment(1, "ana")});
    show();
    backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"error", QJsonObject{{"code", "DOWN"}, {"message", "Try later."}}}}, 422));
    runSync(strip->load());
    EXPECT_EQ(idsOf(strip->moments()), QList<qint64>{1});
    EXPECT_EQ(strip->error(), std::optional<QString>("Try later. (DOWN, HTTP 422)"));
    EXPECT_EQ(strip->currentUser(), std::optional<QJsonObject>(user));
}

TEST_F(MomentsStripTest, NoticesDuringALoadGiveExactlyOneFollowUp)
{
    show();
    const int before = strip->completedLoads();
    backend->clearRequests();
    holdMoments = true;
    strip->changed();
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 1; }));
    // Three outbox changes while the load waits on the server.
    for (int i = 0; i < 3; ++i)
        runSync(service->queue()->enqueue("c1", QJsonObject{{"body", QString::number(i)}}, TaskType::dmTextMessage, kUser));
    // Text messages are no moments, but these changes to the outbox count as notices too. The
    // three of them set one and the same request.
    EXPECT_TRUE(strip->reloadRequested());
    // Cleared before the release; otherwise the follow-up would be held as well and settle would
    // not come to an end.
    holdMoments = false;
    backend->releaseAll();
    settle();
    // Two loads for four notices: the one that was held and one follow-up. Each asks for the user
    // once, which the request count confirms.
    EXPECT_EQ(strip->completedLoads(), before + 2);
    EXPECT_EQ(backend->count("GET", "/auth/me"), 2);
}

TEST_F(MomentsStripTest, AMomentPutInTheOutboxShowsBeforeTheServerAnswers)
{
    servePage("", QJsonArray{serverMoment(5, "ana")});
    show();
    // The server stops answering; the moment the user posts meanwhile shows at once, sending,
    // beside the server's moments as last shown.
    holdMoments = true;
    const int loads = strip->completedLoads();
    queueMoment(kTaskA, "Golden hour", QJsonArray{});
    ASSERT_TRUE(waitUntil([this] { return strip->moments().size() == 2 && strip->circles().size() == 3; }));
    EXPECT_EQ(strip->moments()[0]->value("text"), "Golden hour");
    EXPECT_EQ(strip->moments()[0]->value("is_queued"), true);
    EXPECT_EQ(strip->moments()[1]->value("id"), 5);
    EXPECT_EQ(strip->circles()[1]->shownLabel(), Strip::kSendingLabel);
    // No load has ended meanwhile, so the queued moment came from the outbox and not from a reply.
    EXPECT_EQ(strip->completedLoads(), loads);
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 1; }));
    holdMoments = false;
    backend->releaseAll();
    settle();
    EXPECT_EQ(idsOf(strip->moments()).size(), 2);
}

TEST_F(MomentsStripTest, TheTimerAndResumeReloadAndTheStripStopsListeningWhenGone)
{
    show();
    const auto loads = [this] { return backend->count("GET", "/auth/me"); };
    const int first = loads();
    clock->advance(59s);
    EXPECT_EQ(loads(), first);
    clock->advance(1s);
    settle();
    EXPECT_EQ(loads(), first + 1);
    AppLifecycle::shared().setState(AppLifecycle::State::Paused);
    AppLifecycle::shared().setState(AppLifecycle::State::Resumed);
    settle();
    EXPECT_EQ(loads(), first + 2);

    navigator->popRoute(strip);
    ASSERT_TRUE(shown->waitDone());
    ASSERT_TRUE(waitUntil([this] { return navigator->topRouteName() != "strip"; }));
    letRealTimePass(20ms);
    const int gone = loads();
    // Two full periods and then an outbox change: a timer or a connection left over from the
    // closed strip would ask the server again.
    clock->advance(120s);
    queueMoment(kTaskA, "after", QJsonArray{});
    letRealTimePass(50ms);
    EXPECT_EQ(loads(), gone);
}

TEST_F(MomentsStripTest, RetrySetsEveryFailedMomentPendingWithoutItsError)
{
    const QueuedTask b = queueMoment(kTaskB, "one", QJsonArray{});
    const QueuedTask d = queueMoment(kTaskD, "two", QJsonArray{});
    failTask(b, "Photo refused");
    failTask(d, "Also refused");
    show();
    // The poster at index 0 has failed moments, so a choice dialog comes before any viewer. It
    // stays open until a button is pressed, hence the Pending.
    Pending<void> opening(strip->open(0));
    ASSERT_TRUE(waitUntil([this] { return dialogButton("Retry") != nullptr; }));
    auto *body = navigator->topRoute()->findChild<QLabel *>("choiceDialogBody");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->text(), "Photo refused");
    dialogButton("Retry")->click();
    ASSERT_TRUE(opening.waitDone());
    for (const QueuedTask &task : {b, d}) {
        EXPECT_EQ(task.status(), TaskStatus::pending);
        EXPECT_TRUE(task.value("error").isNull());
    }
    // Looks at the stored tasks too, so a change made in memory alone would fail.
    for (const QJsonValue &stored : storedTasks())
        EXPECT_EQ(stored.toObject().value("status"), "pending");
    EXPECT_NE(navigator->topRouteName(), "MomentsViewerScreen");
}

TEST_F(MomentsStripTest, DiscardDropsTheFailedMomentsAndTheirPhotosThenReloads)
{
    const QueuedTask b = queueMoment(kTaskB, "one", QJsonArray{"b25l"});
    const QueuedTask d = queueMoment(kTaskD, "two", QJsonArray{"dHdv"});
    const QueuedTask a = queueMoment(kTaskA, "waiting", QJsonArray{});
    // An empty error on the first failed task; the "Refused" of the second one is not used in its
    // place.
    failTask(b, "");
    failTask(d, "Refused");
    servePage("", QJsonArray{serverMoment(5, "ana")});
    show();
    Pending<void> opening(strip->open(0));
    ASSERT_TRUE(waitUntil([this] { return dialogButton("Discard") != nullptr; }));
    // No error on the first failed task: the default words.
    EXPECT_EQ(navigator->topRoute()->findChild<QLabel *>("choiceDialogBody")->text(),
              "Your Moment is saved on this device. Retry when you are ready.");
    dialogButton("Discard")->click();
    ASSERT_TRUE(opening.waitDone());
    settle();
    EXPECT_EQ(storedIds(), QStringList{kTaskA});
    EXPECT_FALSE(hasBlob(b.blobKey()));
    EXPECT_FALSE(hasBlob(d.blobKey()));
    EXPECT_TRUE(hasBlob(a.blobKey()));
    EXPECT_EQ(idsOf(strip->moments()), (QList<qint64>{-27'440'069, 5}));
    EXPECT_EQ(strip->circles()[1]->shownLabel(), "Sending...");
}

TEST_F(MomentsStripTest, ViewOpensTheViewerAndADismissedDialogDoesNothing)
{
    const QueuedTask b = queueMoment(kTaskB, "one", QJsonArray{});
    failTask(b, "Refused");
    servePage("", QJsonArray{serverMoment(5, "ana")});
    show();

    Pending<void> dismissed(strip->open(0));
    ASSERT_TRUE(waitUntil([this] { return dialogButton("View") != nullptr; }));
    // Popping the dialog is dismissing it without a choice: the open ends, the task stays failed
    // and the strip is on top again.
    navigator->popRoute(navigator->topRoute());
    ASSERT_TRUE(dismissed.waitDone());
    EXPECT_EQ(navigator->topRouteName(), "strip");
    EXPECT_EQ(b.status(), TaskStatus::failed);

    Pending<void> viewing(strip->open(0));
    ASSERT_TRUE(waitUntil([this] { return dialogButton("View") != nullptr; }));
    dialogButton("View")->click();
    ASSERT_TRUE(waitUntil([this] { return navigator->topRouteName() == "MomentsViewerScreen"; }));
    auto *viewer = qobject_cast<MomentsViewerScreen *>(navigator->topRoute());
    ASSERT_NE(viewer, nullptr);
    // The viewer holds the strip's own records.
    EXPECT_TRUE(viewer->moments().contains(strip->moments()[0]));
    EXPECT_EQ(b.status(), TaskStatus::failed);
}

TEST_F(MomentsStripTest, TheViewerWritesIntoTheStripsRecordsAndAClosedViewerReloads)
{
    servePage("", QJsonArray{serverMoment(5, "ana"), serverMoment(6, "ben")});
    backend->on("PUT", QStringLiteral("/social/moments/*/view"), FakeReply::json(QJsonObject{}));
    backend->on("GET", QStringLiteral("/social/moments/*/images"), FakeReply::json(QJsonObject{{"images", QJsonArray{}}}));
    show();
    ASSERT_TRUE(strip->circles()[1]->flags().unseen);
    // No failed moment: the viewer opens at once at the poster's first moment.
    Pending<void> viewing(strip->open(0));
    ASSERT_TRUE(waitUntil([this] { return navigator->topRouteName() == "MomentsViewerScreen"; }));
    auto *viewer = qobject_cast<MomentsViewerScreen *>(navigator->topRoute());
    // The viewer marks its moment as seen in the record it shares with the strip. The served page
    // still says 0, so the 1 can come from the viewer's writing alone.
    ASSERT_TRUE(waitUntil([this] { return strip->moments()[0]->value("is_viewed") == 1; }));
    EXPECT_FALSE(strip->circles()[1]->flags().unseen);
    EXPECT_TRUE(strip->circles()[2]->flags().unseen);

    const int loads = backend->count("GET", "/auth/me");
    navigator->popRoute(viewer);
    ASSERT_TRUE(viewing.waitDone());
    // The open covers the start of the reload as well, so the request has been made by the time it
    // ends.
    EXPECT_EQ(backend->count("GET", "/auth/me"), loads + 1);
}

TEST_F(MomentsStripTest, AddMomentDuringTheFirstLoadWaitsForItThenOpensTheComposer)
{
    // Looks at a request before the registered answers do. Returning nothing passes it on to them,
    // so once holdMe is off the user is answered as usual.
    backend->setGate([this](const RecordedRequest &request) -> std::optional<FakeReply> {
        if (holdMe && request.path.endsWith("/auth/me"))
            return FakeReply::json(QJsonObject{{"user", user}}).held();
        return std::nullopt;
    });
    strip = new Strip(api, nullptr, service);
    shown = std::make_unique<Pending<QVariant>>(navigator->push(strip, "strip"));
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 1; }));
    // The user is not known yet, which is what create has to wait for.
    ASSERT_FALSE(strip->currentUser());
    Pending<void> adding(strip->create());
    strip->changed(); // a follow-up is asked for too
    // Has to come before the release, or the follow-up would be held too.
    holdMe = false;
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([this] { return navigator->topRouteName() == "CreateMomentScreen"; }));
    EXPECT_FALSE(strip->loading());
    // The composer waited for the follow-up as well: two loads were made, and none is running any
    // more.
    EXPECT_EQ(backend->count("GET", "/auth/me"), 2);

    // Leaving without posting causes no reload.
    navigator->popRoute(navigator->topRoute());
    ASSERT_TRUE(adding.waitDone());
    letRealTimePass(30ms);
    EXPECT_EQ(backend->count("GET", "/auth/me"), 2);
}

TEST_F(MomentsStripTest, AMomentPostedFromTheComposerIsShownAsSending)
{
    show();
    Pending<void> adding(strip->create());
    ASSERT_TRUE(waitUntil([this] { return navigator->topRouteName() == "CreateMomentScreen"; }));
    auto *composer = qobject_cast<CreateMomentScreen *>(navigator->topRoute());
    composer->textField()->setPlainText("Library at dusk");
    Pending<void> posting(composer->post());
    ASSERT_TRUE(waitUntil([this] { return dialogButton("Post") != nullptr; }));
    dialogButton("Post")->click();
    // The create ends once the composer has closed after posting; the server drops the upload, so
    // the moment remains queued and is listed as the user's own.
    ASSERT_TRUE(adding.waitDone());
    settle();
    ASSERT_FALSE(strip->moments().isEmpty());
    EXPECT_EQ(strip->moments()[0]->value("text"), "Library at dusk");
    EXPECT_EQ(strip->moments()[0]->value("user_id"), kUser);
    EXPECT_EQ(strip->circles()[1]->label(), "mira.student");
}

// A fixture name of its own lets a test filter pick or skip the screenshots apart from the
// behaviour tests.
class MomentsStripScreenshotsTest : public MomentsStripTest {};

TEST_F(MomentsStripScreenshotsTest, TheStripInBothThemesAndWidths)
{
    const QueuedTask d = queueMoment(kTaskD, "refused", QJsonArray{});
    failTask(d, "Refused");
    queueMoment(kTaskA, "waiting", QJsonArray{});
    QJsonArray moments;
    const QStringList names{"ana.moyo", "ben.k", "cleo", "dan", "eve.long.username.here", "fay"};
    // Viewed and unviewed posters alternate, so both kinds of circle are in the picture; one of
    // the names is long.
    for (int i = 0; i < names.size(); ++i)
        moments.append(serverMoment(10 + i, names[i], {{"is_viewed", i % 2}}));
    servePage("", moments);
    for (const QString theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        useCatalogueTheme(theme);
        for (int width : {1280, 800}) {
            SCOPED_TRACE(qPrintable(theme + QString::number(width)));
            navigator->resize(width, 300);
            // The strip is built once; later rounds reload it, so they show the same strip after a
            // change of theme or width instead of a new one.
            if (!strip)
                show();
            else
                runSync(strip->load());
            letRealTimePass(30ms);
            const QString path = saveScreenshot(navigator.get(), QStringLiteral("moments_strip_%1_%2").arg(theme).arg(width),
                                                QSize(width, 200));
            EXPECT_FALSE(path.isEmpty());
            ASSERT_EQ(strip->circles().size(), 1 + 1 + int(names.size()));
        }
    }
}

} // namespace
} // namespace nestova::test

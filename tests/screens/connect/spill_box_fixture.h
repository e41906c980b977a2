/*
 * Builds the JSON that the SpillBox routes answer with and runs the inbox screen in a real
 * Navigator over a fake backend and a fake socket. SetUp registers the routes, and the SpillBox
 * and notice handlers read the fixture's fields when a request arrives, so a test changes an
 * answer by assigning `inbox`, a failure or a hold flag, before or after the screen opens. A test
 * then calls openInbox and inspects the screen through answerIds, promptIds and the recorded
 * requests. Live updates need connectLive before pushChannelUpdate. TearDown releases held replies
 * before it destroys the navigator.
 */
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <deque>

#include "app/screens/connect/channel_spill_box_screen.h"
#include "app/screens/connect/spill_box_compose_screen.h"
#include "app/services/business/campus_api.h"
#include "app/services/communication/social_live.h"
#include "app/services/data/chat_deletion_events.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "tests/support/live_test.h"
#include "tests/support/run_sync.h"

namespace nestova::test {

using namespace std::chrono_literals;

// The id that /auth/me answers with, so the screens see this user as signed in.
inline const QString kSpillViewer = QStringLiteral("admin-1");
inline const QString kSpillChannel = QStringLiteral("ch-1");

// The counts are plain arguments and are not derived from any spillAnswer, so a test that needs
// both to agree passes matching numbers.
inline QJsonObject spillPrompt(const QString &id, const QString &question, bool accepting = true, int pending = 0,
                               int published = 0, int dismissed = 0)
{
    return QJsonObject{{"id", id},
                       {"question", question},
                       {"accepting", accepting},
                       {"pendingCount", pending},
                       {"publishedCount", published},
                       {"dismissedCount", dismissed}};
}

// The question and createdAt are the same for every answer, so tests tell answers apart by id or
// body.
inline QJsonObject spillAnswer(const QString &id, const QString &promptId, const QString &body,
                               const QString &status = QStringLiteral("pending"), const QString &mode = QStringLiteral("spillbox"))
{
    return QJsonObject{{"id", id},
                       {"promptId", promptId},
                       {"body", body},
                       {"question", "What should the society do next term?"},
                       {"createdAt", "2026-03-05T18:30:00Z"},
                       {"status", status},
                       {"mode", mode}};
}

// `pending` is not counted from `items`: two pending answers passed without it still report a
// pendingCount of 0. Both cursors default to JSON null, so the keys are present even when a test
// gives no further page.
inline QJsonObject spillReply(QJsonArray items, QJsonArray prompts, int pending = 0, QJsonValue nextCursor = QJsonValue::Null,
                              QJsonValue nextPromptCursor = QJsonValue::Null)
{
    return QJsonObject{{"items", items},
                       {"prompts", prompts},
                       {"pendingCount", pending},
                       {"nextCursor", nextCursor},
                       {"nextPromptCursor", nextPromptCursor}};
}

// The SpillBox screens over the fake backend and the fake live socket: the viewer is a channel
// admin; the inbox route answers from `inbox` (by the request), held while `holdInbox` is set.
class SpillBoxTest : public LiveTest {
protected:
    void SetUp() override
    {
        LiveTest::SetUp();
        backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", kSpillViewer}}}}));
        // A set inboxFailure wins and `inbox` is not called. It is not used up by a request, so
        // every load fails until the test resets it.
        backend->onPattern("GET", QRegularExpression("^/social/channels/[^/]+/spillbox$"), [this](const RecordedRequest &request) {
            FakeReply reply = inboxFailure ? *inboxFailure : FakeReply::json(inbox(request));
            return holdInbox ? reply.held() : reply;
        });
        backend->onPattern("POST", QRegularExpression("^/social/channels/[^/]+/spillbox/spills/[^/]+/review$"),
                           [this](const RecordedRequest &) {
                               FakeReply reply = reviewFailure ? *reviewFailure : FakeReply::json(QJsonObject{{"ok", true}});
                               return holdReviews ? reply.held() : reply;
                           });
        // Prompt changes share holdReviews with the review route above, but reviewFailure does not
        // touch them.
        backend->onPattern("PATCH", QRegularExpression("^/social/channels/[^/]+/spillbox/prompts/[^/]+$"),
                           [this](const RecordedRequest &) {
                               FakeReply reply = FakeReply::json(QJsonObject{{"ok", true}});
                               return holdReviews ? reply.held() : reply;
                           });
        // Section 3 of the path is the notice id: "/social/notifications/n1/read" splits into "",
        // "social", "notifications", "n1" and "read".
        backend->onPattern("PUT", QRegularExpression("^/social/notifications/[^/]+/read$"), [this](const RecordedRequest &request) {
            FakeReply reply = failingNotices.contains(request.path.section('/', 3, 3)) ? FakeReply::error(500, "SERVER", "Try later")
                                                                                      : FakeReply::json(QJsonObject{{"ok", true}});
            return holdNotices ? reply.held() : reply;
        });
        // The optional group lets one handler take both a new prompt (".../prompts") and a spill
        // sent to one (".../prompts/p1/spills"), so sendFailure and holdSends act on both.
        backend->onPattern("POST", QRegularExpression("^/social/channels/[^/]+/spillbox/prompts(/[^/]+/spills)?$"),
                           [this](const RecordedRequest &) {
                               FakeReply reply = sendFailure ? *sendFailure : FakeReply::json(QJsonObject{{"ok", true}}, 201);
                               return holdSends ? reply.held() : reply;
                           });
        social = std::make_shared<SocialApi>();
        api = CampusApi(social);
        navigator = std::make_unique<Navigator>();
        navigator->resize(1280, 800);
        // A plain page at the bottom of the stack gives the inbox screen something to return to
        // when it closes.
        opener = new QWidget;
        pushes.emplace_back(navigator->push(opener, "opener"));
        navigator->show();
        // With the navigator as context object, the connection ends when the navigator is
        // destroyed.
        QObject::connect(navigator->snackBars(), &SnackBarHost::shown, navigator.get(),
                         [this](const QString &text) { snacks << text; });
    }
    void TearDown() override
    {
        // The flags drop first, so that a request sent in answer to a released reply is not held
        // again.
        holdInbox = holdReviews = holdSends = holdNotices = false;
        backend->releaseAll();
        navigator.reset();
        pushes.clear();
        LiveTest::TearDown();
    }

    // Pass settle = false while holdInbox is set: settleInbox waits until no reply is held, which
    // cannot happen before the test releases it.
    ChannelSpillBoxScreen *openInbox(std::optional<QString> promptId = std::nullopt, bool questionMode = false,
                                     bool settle = true)
    {
        inboxScreen = new ChannelSpillBoxScreen(api, kSpillChannel, "Robotics Society", promptId, questionMode);
        pushes.emplace_back(navigator->push(inboxScreen, "ChannelSpillBoxScreen"));
        if (settle)
            settleInbox();
        return inboxScreen;
    }
    // A screen that has been destroyed counts as settled, because inboxScreen is a QPointer and
    // turns null.
    void settleInbox()
    {
        EXPECT_TRUE(waitUntil([this] {
            return !inboxScreen || (!inboxScreen->isLoading() && !inboxScreen->isLoadingMore() && backend->heldCount() == 0 &&
                                    !inboxScreen->list()->measuringInBackground());
        }));
        // Runs what the load left for after the next frame.
        runPostedEvents();
    }
    // The inbox requests sent since the last clear.
    QList<RecordedRequest> inboxRequests() const
    {
        // The path ending keeps out the prompt and review routes below the inbox, while the inbox
        // of any channel counts.
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : backend->requests())
            if (request.method == "GET" && request.path.endsWith("/spillbox"))
                found << request;
        return found;
    }
    int inboxLoads() const { return int(inboxRequests().size()); }
    // Keeps the screen's order and any duplicates, so a test can check both. The inbox must be
    // open, since inboxScreen is used without a null check.
    QStringList answerIds() const
    {
        QStringList ids;
        for (const QJsonObject &answer : inboxScreen->answers())
            ids << answer.value("id").toString();
        return ids;
    }
    QStringList promptIds() const
    {
        QStringList ids;
        for (const QJsonObject &prompt : inboxScreen->prompts())
            ids << prompt.value("id").toString();
        return ids;
    }

    // Starts the shared live connection and waits until it has authenticated.
    void connectLive()
    {
        // A failed ASSERT_TRUE leaves just this helper, and the calling test runs on unless it
        // checks for a fatal failure itself.
        SocialLive::shared().start();
        ASSERT_TRUE(sockets->waitForConnections(1));
        ASSERT_TRUE(sockets->waitForFrames(0, 1));
    }
    // Pushes a channel update for `channelId` and waits until the connection has counted it.
    void pushChannelUpdate(const QString &channelId)
    {
        // Read before the push: taken afterwards, it could already include the update, and the
        // wait below would run out. The push goes to connection 0, so connectLive has to come
        // first.
        const qint64 before = SocialLive::shared().channelRevision();
        sockets->push(0, QJsonObject{{"type", "channel.updated"}, {"data", QJsonObject{{"channelId", channelId}}}});
        ASSERT_TRUE(waitUntil([&] { return SocialLive::shared().channelRevision() > before; }));
    }

    // Gets the request, so a test can answer by its query, for example with a second page for a
    // cursor.
    std::function<QJsonObject(const RecordedRequest &)> inbox = [](const RecordedRequest &) {
        return spillReply({}, {});
    };
    // Each empty optional below means that its route succeeds.
    std::optional<FakeReply> inboxFailure;
    std::optional<FakeReply> reviewFailure;
    std::optional<FakeReply> sendFailure;
    bool holdInbox = false;
    bool holdReviews = false;
    bool holdSends = false;
    bool holdNotices = false;
    // Notice ids whose read request answers 500, while the others still succeed.
    QStringList failingNotices;
    QStringList snacks;
    std::shared_ptr<SocialApi> social;
    CampusApi api;
    std::unique_ptr<Navigator> navigator;
    QPointer<QWidget> opener;
    QPointer<ChannelSpillBoxScreen> inboxScreen;
    // Holds the result of every push until TearDown, past the end of the navigator.
    std::vector<Pending<QVariant>> pushes;
};

} // namespace nestova::test

/*
 * Runs the task detail screen against a fake backend and checks which buttons a viewer gets, what
 * the buttons send and how the screen reloads afterwards. The first fixture needs no window: it
 * feeds replies to a static function and compares button texts. The second puts a real screen on a
 * navigator, scripts the answer to its GET, presses buttons on the screen and in dialogs, and then
 * reads the recorded requests and the number of fetches. Loading is asynchronous, so a test waits
 * for the detail to be done before it uses a button.
 */
#include <QJsonArray>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/screens/freelance/freelance_profile_screen.h"
#include "app/screens/freelance/task_detail.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/communication/social_api.h"
#include "app/widgets/safety_actions.h"
#include "engine/navigator.h"
#include "tests/screens/freelance/freelance_fixture.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

// The tests set the clock to noon UTC on 2025-01-06, so kFuture lies exactly 24 hours ahead of it
// and kPast 24 hours behind.
const QString kFuture = QStringLiteral("2025-01-07T12:00:00.000Z");
const QString kPast = QStringLiteral("2025-01-05T12:00:00.000Z");

// Builds the body that the detail request answers with. A null workerId stands for a task nobody
// has been given yet, and a null myRating for a viewer who has not rated. The poster is no
// parameter: the tests count on freelanceTask() naming "owner", which is why that viewer id plays
// the poster.
QJsonObject detailReply(const QString &status, const QString &dueAt, const QJsonValue &workerId, QJsonArray offers = {},
                        bool canRate = false, const QJsonValue &myRating = QJsonValue::Null)
{
    QJsonObject task = freelanceTask("t1", status, dueAt);
    // QJsonObject::insert replaces a value already under the key, so the worker passed here wins
    // over whatever freelanceTask() put there.
    task.insert("workerId", workerId);
    return QJsonObject{{"task", task}, {"offers", offers}, {"myRating", myRating}, {"canRate", canRate}};
}

QJsonObject offer(const QString &userId, const QString &name, const QString &note)
{
    return QJsonObject{{"userId", userId}, {"name", name}, {"headline", "Errands and printing"}, {"note", note}};
}

// Searches the whole widget tree for an exact text and takes the first match. Hidden buttons are
// skipped, so a dialog that is not showing cannot match; nullptr means "not yet" to the callers
// that poll.
QPushButton *findButton(QWidget *root, const QString &text)
{
    for (QPushButton *button : root->findChildren<QPushButton *>())
        if (button->text() == text && button->isVisible())
            return button;
    return nullptr;
}

class TaskDetailButtons : public AppTest {};

TEST_F(TaskDetailButtons, FollowRoleAndStatus)
{
    clock->setNowMs(utcMs("2025-01-06T12:00:00.000Z"));
    struct Case {
        const char *name;
        QJsonObject reply;
        QString viewer;
        QStringList buttons;
    };
    // The offer carries the viewer's own id, "me". That match is what turns "Send an offer" into
    // "Edit your offer" in the second row.
    const QJsonArray mine{offer("me", "Me", "I can help today.")};
    // The expected lists are compared as QStringList, so the order of the buttons counts as well
    // as their texts, and an empty list means no buttons at all. The deadline matters only to some
    // viewers: on an open task past it, another student loses both buttons even with an offer
    // made, while the poster can still cancel.
    const Case cases[] = {
        {"other, open, no offer", detailReply("open", kFuture, QJsonValue::Null), "me", {"Send an offer", "Message poster"}},
        {"other, open, offered", detailReply("open", kFuture, QJsonValue::Null, mine), "me", {"Edit your offer", "Message poster"}},
        {"other, open past its deadline", detailReply("open", kPast, QJsonValue::Null, mine), "me", {}},
        {"poster, open", detailReply("open", kFuture, QJsonValue::Null), "owner", {"Cancel task"}},
        {"poster, open past its deadline", detailReply("open", kPast, QJsonValue::Null), "owner", {"Cancel task"}},
        {"poster, assigned", detailReply("assigned", kFuture, "w"), "owner", {"Message worker", "Cancel task"}},
        {"poster, delivered", detailReply("delivered", kFuture, "w"), "owner", {"Message worker", "Confirm completion"}},
        {"poster, completed, may rate", detailReply("completed", kPast, "w", {}, true), "owner", {"Message worker", "Rate worker"}},
        {"poster, completed, rated", detailReply("completed", kPast, "w", {}, true, QJsonObject{{"stars", 4}, {"review", ""}}), "owner",
         {"Message worker", "Edit rating"}},
        {"poster, cancelled with a worker", detailReply("cancelled", kFuture, "w"), "owner", {"Message worker"}},
        {"worker, assigned", detailReply("assigned", kFuture, "me"), "me", {"Message poster", "Mark delivered", "View poster profile"}},
        {"worker, delivered", detailReply("delivered", kFuture, "me"), "me", {"Message poster", "View poster profile"}},
        {"worker, completed, may rate", detailReply("completed", kPast, "me", {}, true), "me",
         {"Message poster", "Rate task poster", "View poster profile"}},
        {"someone else, assigned", detailReply("assigned", kFuture, "w"), "me", {}},
        {"canRate other than true", detailReply("completed", kPast, "me", {}, false), "me", {"Message poster", "View poster profile"}},
    };
    for (const Case &c : cases) {
        // All rows share one EXPECT_EQ, so the trace is what tells a failing row from the others.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TaskDetail::buttonTexts(c.reply, c.viewer), c.buttons);
    }
}

// Gives each test a stored session, a shown navigator and one API object shared by the screens.
// The viewer is an argument of open() and does not come from the session, so the same session can
// play the poster ("owner") or another student ("me").
class TaskDetailTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession(QStringLiteral("T1"), QStringLiteral("R1"));
        clock->setNowMs(utcMs("2025-01-06T12:00:00.000Z"));
        api = std::make_shared<AccommodationApi>();
        social = std::make_shared<SocialApi>(api);
        navigator = std::make_unique<Navigator>();
        navigator->resize(1024, 720);
        navigator->show();
    }
    void TearDown() override
    {
        // The window goes before the base class is torn down, so that no screen in it is still
        // running when the fake backend's teardown starts.
        navigator.reset();
        BackendTest::TearDown();
    }
    // Serves the task's detail: `replies` in turn (the last repeats).
    void serve(const QString &id, QList<QJsonObject> replies)
    {
        // The handler's captures are const, so the list sits behind a shared pointer to let each
        // call take from it. The list must hold at least one reply. With two, the first GET
        // removes and returns the first, leaving one, and each later GET returns the second
        // without removing it.
        auto queue = std::make_shared<QList<QJsonObject>>(std::move(replies));
        backend->on("GET", "/freelance/tasks/" + id, [queue](const RecordedRequest &) {
            return FakeReply::json(queue->size() > 1 ? queue->takeFirst() : queue->first());
        });
    }
    TaskDetail *open(const QString &viewer, const QString &id = QStringLiteral("t1"))
    {
        auto *screen = new TaskDetail(api, social, id, viewer);
        // The pending push is kept in the fixture because the test carries on while the screen is
        // still open. A second open() replaces it.
        pushed = std::make_unique<Pending<QVariant>>(navigator->push(screen, QStringLiteral("TaskDetail")));
        return screen;
    }
    // The load on opening counts as 1, so a test that makes one change expects 2 after the reload.
    int fetches(const QString &id = QStringLiteral("t1")) const { return backend->count("GET", "/freelance/tasks/" + id); }
    // Presses the dialog's button once the dialog shows.
    void answer(const QString &text)
    {
        QPushButton *button = nullptr;
        // A failing ASSERT in a helper returns from the helper only. The test itself goes on, and
        // its next wait is what then fails.
        ASSERT_TRUE(waitUntil([&] { return (button = findButton(navigator.get(), text)) != nullptr; }));
        button->click();
    }

    FixedZone zone{"EET-2"};
    std::shared_ptr<AccommodationApi> api;
    std::shared_ptr<SocialApi> social;
    std::unique_ptr<Navigator> navigator;
    std::unique_ptr<Pending<QVariant>> pushed;
};

// Every change request carries its body, and every change, accepted or refused, ends with a new
// copy of the task.
TEST_F(TaskDetailTest, ChangesSendTheirBodiesAndRefresh)
{
    const QJsonArray offers{offer("w1", "Wadzanai", "I can do it tonight.")};
    serve("t1", {detailReply("open", kFuture, QJsonValue::Null, offers)});
    backend->on("PATCH", "/freelance/tasks/t1/status", FakeReply::json(QJsonObject{}));
    TaskDetail *screen = open("owner");
    ASSERT_TRUE(waitUntil([&] { return screen->detailDone() && screen->button("Choose worker"); }));

    screen->button("Choose worker")->click();
    answer("Go back");
    // A wait for a condition cannot show that something does not happen, so some real time is left
    // in which an unwanted PATCH could arrive before the count is read.
    letRealTimePass(std::chrono::milliseconds(50));
    EXPECT_EQ(backend->count("PATCH", "/freelance/tasks/t1/status"), 0);

    screen->button("Choose worker")->click();
    answer("Confirm");
    // Both halves are needed: the count shows that the second GET was sent, and detailDone() that
    // its answer is on the screen before the next button is pressed.
    ASSERT_TRUE(waitUntil([&] { return fetches() == 2 && screen->detailDone(); }));
    const QList<RecordedRequest> sent = backend->requestsTo("PATCH", "/freelance/tasks/t1/status");
    ASSERT_EQ(sent.size(), 1);
    // The worker id in the body is the userId of the offer whose button was pressed.
    EXPECT_EQ(sent[0].json(), QJsonValue(QJsonObject{{"action", "assign"}, {"workerId", "w1"}}));

    // A refusal shows the error dialog and still reloads.
    backend->on("PATCH", "/freelance/tasks/t1/status", FakeReply::error(409, "CONFLICT", "This task can no longer be cancelled."));
    screen->button("Cancel task")->click();
    answer("Confirm");
    // Opening, the accepted assignment and this refused cancellation make three fetches.
    ASSERT_TRUE(waitUntil([&] { return fetches() == 3 && screen->detailDone(); }));
    EXPECT_EQ(backend->requestsTo("PATCH", "/freelance/tasks/t1/status").last().json(), QJsonValue(QJsonObject{{"action", "cancel"}}));
    QLabel *message = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (message = navigator->findChild<QLabel *>("appErrorMessage")) != nullptr; }));
    EXPECT_TRUE(message->text().contains("This task can no longer be cancelled."));
}

TEST_F(TaskDetailTest, OfferAndRatingDialogs)
{
    serve("t1", {detailReply("open", kFuture, QJsonValue::Null, {offer("me", "Me", "Earlier note")})});
    backend->on("PUT", "/freelance/tasks/t1/offer", FakeReply::json(QJsonObject{}));
    TaskDetail *screen = open("me");
    ASSERT_TRUE(waitUntil([&] { return screen->detailDone() && screen->button("Edit your offer"); }));
    screen->button("Edit your offer")->click();
    QPlainTextEdit *note = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (note = navigator->findChild<QPlainTextEdit *>()) != nullptr; }));
    EXPECT_EQ(note->toPlainText(), QStringLiteral("Earlier note"));
    EXPECT_NE(findButton(navigator.get(), "Send offer"), nullptr);
    // Without its blanks this note has four characters. The refusal must appear as a visible
    // label, no PUT may be sent, and the dialog must stay open, since the same note field is
    // filled again below.
    note->setPlainText(QStringLiteral("  abcd  "));
    answer("Send offer");
    const auto refused = [&] {
        for (QLabel *label : navigator->findChildren<QLabel *>())
            if (label->isVisible() && label->text() == TaskDetail::kShortOffer)
                return true;
        return false;
    };
    EXPECT_TRUE(waitUntil(refused));
    EXPECT_EQ(backend->count("PUT", "/freelance/tasks/t1/offer"), 0);
    note->setPlainText(QStringLiteral("  I can help today.  "));
    answer("Send offer");
    // The second fetch is the reload after the accepted offer. The body is the trimmed note,
    // without the two blanks at either end.
    ASSERT_TRUE(waitUntil([&] { return fetches() == 2 && screen->detailDone(); }));
    EXPECT_EQ(backend->requestsTo("PUT", "/freelance/tasks/t1/offer").value(0).json(),
              QJsonValue(QJsonObject{{"note", "I can help today."}}));

    // The rating: no save without a star, an empty review sent as an empty text.
    serve("t1", {detailReply("completed", kPast, "me", {}, true)});
    backend->on("PUT", "/freelance/tasks/t1/rating", FakeReply::json(QJsonObject{}));
    // This is the third fetch. The wait below also asks for the rating button, because
    // detailDone() alone could still speak for the copy loaded before; the open task has no such
    // button.
    screen->refresh();
    ASSERT_TRUE(waitUntil([&] { return screen->detailDone() && screen->button("Rate task poster"); }));
    screen->button("Rate task poster")->click();
    QPushButton *save = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (save = findButton(navigator.get(), "Save rating")) != nullptr; }));
    EXPECT_FALSE(save->isEnabled());
    QToolButton *four = navigator->findChild<QToolButton *>("taskStar4");
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(four->toolTip(), QStringLiteral("4 stars"));
    EXPECT_EQ(navigator->findChild<QToolButton *>("taskStar1")->toolTip(), QStringLiteral("1 star"));
    four->click();
    EXPECT_TRUE(save->isEnabled());
    save->click();
    // Saving the rating reloads the task once more, which makes four fetches: opening, offer,
    // refresh() and rating.
    ASSERT_TRUE(waitUntil([&] { return backend->count("PUT", "/freelance/tasks/t1/rating") == 1 && screen->detailDone() && fetches() == 4; }));
    EXPECT_EQ(backend->requestsTo("PUT", "/freelance/tasks/t1/rating").value(0).json(), QJsonValue(QJsonObject{{"stars", 4}, {"review", ""}}));
}

// A second press while a change runs sends nothing; the buttons stay off until the new copy is in.
TEST_F(TaskDetailTest, BusyAndEnabledState)
{
    serve("t1", {detailReply("assigned", kFuture, "me")});
    // A held reply stays unanswered until the backend releases it, which keeps the PATCH in flight
    // long enough to look at the busy state.
    FakeReply held = FakeReply::json(QJsonObject{});
    held.held();
    backend->on("PATCH", "/freelance/tasks/t1/status", held);
    TaskDetail *screen = open("me");
    ASSERT_TRUE(waitUntil([&] { return screen->detailDone() && screen->button("Mark delivered"); }));
    EXPECT_TRUE(screen->enabled());
    // Calling change() directly, not through the button, gives the test an object whose end it can
    // wait for.
    Pending<void> first(screen->change("PATCH", "status", QJsonObject{{"action", "deliver"}}));
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_TRUE(screen->busy());
    EXPECT_FALSE(screen->button("Mark delivered")->isEnabled());
    EXPECT_TRUE(screen->button("View poster profile")->isEnabled()); // never follows the state
    EXPECT_FALSE(screen->refreshAction()->isEnabled());
    // This returns although the first PATCH is still held, so the second call must have ended
    // without waiting for an answer. The count of 1 confirms that it sent nothing.
    runSync(screen->change("PATCH", "status", QJsonObject{{"action", "deliver"}}));
    letRealTimePass(std::chrono::milliseconds(30));
    EXPECT_EQ(backend->count("PATCH", "/freelance/tasks/t1/status"), 1);

    // The held GET has to be in place before the PATCH is released. Otherwise the reload would be
    // answered at once and the state between the two could not be seen.
    FakeReply slow = FakeReply::json(detailReply("delivered", kFuture, "me"));
    slow.held();
    backend->on("GET", "/freelance/tasks/t1", slow);
    backend->releaseAll();
    // The change ends while the GET is still held, so it does not wait for the new copy. From here
    // busy() is false but enabled() stays false until the reload is in.
    ASSERT_TRUE(first.waitDone());
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; })); // the refresh waits
    EXPECT_FALSE(screen->busy());
    EXPECT_FALSE(screen->enabled());
    ASSERT_NE(screen->button("Mark delivered"), nullptr); // the last copy stays on screen
    EXPECT_FALSE(screen->button("Mark delivered")->isEnabled());
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return screen->detailDone(); }));
    // A worker has nothing left to mark on a delivered task, so the button leaves with the old
    // copy.
    EXPECT_EQ(screen->button("Mark delivered"), nullptr);
    EXPECT_TRUE(screen->enabled());
}

// "Message poster" asks for the conversation with the poster; a refusal shows the error dialog and
// leaves the task as it was, with its buttons on.
TEST_F(TaskDetailTest, ContactFailureShowsTheErrorDialog)
{
    serve("t1", {detailReply("open", kFuture, QJsonValue::Null)});
    backend->on("POST", "/social/conversations", FakeReply::error(403, "FORBIDDEN", "You cannot message this user."));
    TaskDetail *screen = open("me");
    ASSERT_TRUE(waitUntil([&] { return screen->detailDone() && screen->button("Message poster"); }));
    screen->button("Message poster")->click();
    QLabel *message = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (message = navigator->findChild<QLabel *>("appErrorMessage")) != nullptr; }));
    EXPECT_TRUE(message->text().contains("You cannot message this user."));
    EXPECT_EQ(backend->requestsTo("POST", "/social/conversations").value(0).json(), QJsonValue(QJsonObject{{"recipientId", "owner"}}));
    // Unlike a refused change, a refused conversation does not reload the task: the only fetch is
    // the one from opening.
    EXPECT_EQ(fetches(), 1);
    EXPECT_TRUE(screen->button("Message poster")->isEnabled());
}

// A task id from the server stays one path segment.
TEST_F(TaskDetailTest, IdsStayOnePathSegment)
{
    // Answers each GET whatever its path, so a wrongly built path would still be recorded and fail
    // the comparison below.
    backend->onPattern("GET", QRegularExpression(".*"), [](const RecordedRequest &) { return FakeReply::error(404, "NOT_FOUND", "Task was not found."); });
    TaskDetail *screen = open("me", QStringLiteral("../../auth/me"));
    // Each slash in the id becomes %2F while the dots stay. Left as it is, the id would give
    // /freelance/tasks/../../auth/me, which resolves to /auth/me, another endpoint.
    EXPECT_EQ(screen->path(), QStringLiteral("/freelance/tasks/..%2F..%2Fauth%2Fme"));
    ASSERT_TRUE(waitUntil([&] { return screen->detailDone(); }));
    ASSERT_EQ(backend->requests().size(), 1);
    // The raw bytes are compared because decoding would turn %2F back into a slash and hide the
    // difference.
    EXPECT_EQ(backend->requests().first().rawPath, QByteArray("/freelance/tasks/..%2F..%2Fauth%2Fme"));
    EXPECT_TRUE(screen->failure().has_value());

    // The profile screen is never pushed on the navigator; constructing it is enough to make it
    // load.
    FreelanceProfileScreen profile(api, QStringLiteral("../me"));
    ASSERT_TRUE(waitUntil([&] { return !profile.loading(); }));
    EXPECT_EQ(backend->requests().last().rawPath, QByteArray("/freelance/profiles/..%2Fme"));
}

TEST_F(TaskDetailTest, SafetyMenuForEveryoneButThePoster)
{
    serve("t1", {detailReply("open", kFuture, QJsonValue::Null, {offer("w1", "Wadzanai", "I can do it tonight.")})});
    TaskDetail *poster = open("owner");
    ASSERT_TRUE(waitUntil([&] { return poster->detailDone(); }));
    // The poster gets the buttons for choosing among offers and no safety menu; the other viewer
    // below gets the reverse from the same reply.
    EXPECT_EQ(poster->findChild<SafetyActions *>("taskSafety"), nullptr);
    EXPECT_NE(poster->button("Choose worker"), nullptr);
    EXPECT_NE(poster->button("View profile"), nullptr);
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QLatin1String(theme));
        letRealTimePass(std::chrono::milliseconds(20));
        EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("freelance_task_poster_%1").arg(QLatin1String(theme))).isEmpty());
    }
    // The pending push belongs to the old navigator, so it is dropped first. Replacing the
    // navigator then ends the poster's screen, and `poster` must not be used after this.
    pushed.reset();
    navigator = std::make_unique<Navigator>();
    navigator->show();
    TaskDetail *other = open("me");
    ASSERT_TRUE(waitUntil([&] { return other->detailDone(); }));
    const auto *safety = other->findChild<SafetyActions *>("taskSafety");
    ASSERT_NE(safety, nullptr);
    EXPECT_EQ(safety->inputs().targetType, QStringLiteral("freelance_task"));
    EXPECT_EQ(safety->inputs().ownerUserId, QStringLiteral("owner"));
    EXPECT_EQ(other->button("Choose worker"), nullptr);
}

} // namespace
} // namespace nestova::test

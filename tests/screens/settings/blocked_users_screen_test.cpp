/*
 * Checks the list of blocked users against a small fake server that remembers who was unblocked.
 * Tests push the page on a real Navigator, wait for its first load and then read the rows through
 * their labels and buttons. An unblock sends a PUT, and its success announces a change that makes
 * the page fetch the list again. Replaced rows are deleted later, so the deferred deletions are
 * delivered by hand before the widgets are searched.
 */
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include "app/screens/settings/blocked_users_screen.h"
#include "app/services/communication/social_api.h"
#include "app/services/communication/social_live.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/loading_skeleton.h"
#include "engine/app_bar.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

QJsonObject user(const QString &id, const QString &name)
{
    return QJsonObject{{"id", id}, {"username", name}};
}

// SocialLive is one shared object for the whole process, so it is reset before and after each
// test; a signal or listener left over could otherwise cause extra loads in the next one.
class BlockedUsersScreenTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession(QStringLiteral("T1"), QStringLiteral("R1"));
        SocialLive::resetSharedForTesting();
        navigator.resize(600, 700);
        navigator.show();
    }
    void TearDown() override
    {
        SocialLive::resetSharedForTesting();
        BackendTest::TearDown();
    }
    // Registers both routes with a shared memory: PUT adds the id to `unblocked`, and GET leaves
    // out the ids found there. After a PUT for "u2", the next GET no longer lists u2. The user
    // list is captured by value, since the handlers run after serve() has returned.
    void serve(QList<QJsonObject> users)
    {
        backend->on("GET", "/safety/blocks", [this, users](const RecordedRequest &) {
            QJsonArray list;
            for (const QJsonObject &u : users)
                if (!unblocked.contains(u.value("id").toString()))
                    list.append(u);
            return FakeReply::json(QJsonObject{{"users", list}});
        });
        // Cuts off the 15 characters of the route and decodes the rest, so "a%2Fb" is stored as
        // "a/b" and matches the id in the list.
        backend->on("PUT", "/safety/blocks/*", [this](const RecordedRequest &request) {
            unblocked << QUrl::fromPercentEncoding(request.rawPath.mid(QByteArray("/safety/blocks/").size()));
            return FakeReply::json(QJsonObject{});
        });
    }
    BlockedUsersScreen *open()
    {
        screen = new BlockedUsersScreen(std::make_shared<SocialApi>());
        Pending<QVariant> pushed(navigator.push(screen));
        return screen;
    }
    // A counted request may still lack its answer, so this also waits until the page holds a list
    // or an error.
    bool loaded(int gets)
    {
        return waitUntil([&] { return backend->count("GET", "/safety/blocks") >= gets && (screen->users() || screen->error()); });
    }
    // Usernames are the labels that start with "@". Rows marked "deleting" are skipped, as they
    // are on their way out but still children of the page.
    QStringList names() const
    {
        QStringList out;
        for (QLabel *label : screen->findChildren<QLabel *>()) {
            if (label->text().startsWith(QLatin1Char('@')) && !label->property("deleting").toBool())
                out << label->text();
        }
        return out;
    }
    // Returns null when no row has this id, so callers must expect the row to be there.
    QPushButton *unblockButton(const QString &id) const
    {
        for (QPushButton *b : screen->findChildren<QPushButton *>()) {
            if (b->property("userId").toString() == id)
                return b;
        }
        return nullptr;
    }

    Navigator navigator;
    BlockedUsersScreen *screen = nullptr;
    QStringList unblocked;
};

TEST_F(BlockedUsersScreenTest, ListsAndUnblocksUntilEmpty)
{
    serve({user("a/b", "ama"), user("u2", "kofi")});
    open();
    EXPECT_EQ(screen->scaffold()->appBar()->title(), QStringLiteral("Blocked users"));
    ASSERT_TRUE(loaded(1));
    // Carries out pending deleteLater() calls now, so that findChildren() cannot return widgets
    // that were already replaced.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(names(), (QStringList{"@ama", "@kofi"}));
    // Created after the first load, so it counts only the changes that follow.
    QSignalSpy reloads(&SocialLive::shared(), &SocialLive::changed);

    runSync(screen->unblock(QStringLiteral("a/b")));
    const QList<RecordedRequest> puts = backend->requestsTo("PUT", "/safety/blocks/*");
    ASSERT_EQ(puts.size(), 1);
    // The slash in the id must be escaped, or the server would read it as one more path segment.
    EXPECT_EQ(puts[0].rawPath, "/safety/blocks/a%2Fb");
    EXPECT_EQ(puts[0].json(), QJsonObject({{"blocked", false}}));
    EXPECT_EQ(reloads.count(), 1);
    // The first load and one reload make two; a third GET would mean that one change reloads the
    // page twice.
    EXPECT_EQ(backend->count("GET", "/safety/blocks"), 2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(names(), QStringList{"@kofi"});
    EXPECT_TRUE(screen->unblocking().isEmpty());

    // The button itself unblocks the last one.
    unblockButton("u2")->click();
    // Waiting for the count alone is not enough, because the row is still busy until the unblock
    // has ended.
    ASSERT_TRUE(waitUntil([&] { return backend->count("GET", "/safety/blocks") == 3 && screen->unblocking().isEmpty(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto *empty = screen->findChild<QLabel *>(QStringLiteral("emptyText"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), QStringLiteral("No blocked users."));
}

TEST_F(BlockedUsersScreenTest, ShowsASkeletonUntilTheFirstReply)
{
    // The held reply freezes the page in its first load, the state in which the skeleton shows.
    backend->on("GET", "/safety/blocks", FakeReply::json(QJsonObject{{"users", QJsonArray{}}}).held());
    open();
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    const QList<LoadingSkeleton *> skeletons = screen->findChildren<LoadingSkeleton *>();
    ASSERT_EQ(skeletons.size(), 1);
    EXPECT_EQ(skeletons[0]->layout(), SkeletonLayout::list);
    EXPECT_EQ(skeletons[0]->count(), 2);
    backend->release();
    ASSERT_TRUE(loaded(1));
    // The list is present but empty, which differs from the failed load below, where users() has
    // no value at all.
    EXPECT_TRUE(screen->users()->isEmpty());
}

TEST_F(BlockedUsersScreenTest, AFailedLoadOffersRetry)
{
    backend->on("GET", "/safety/blocks",
                FakeReply::error(500, QStringLiteral("server_error"), QStringLiteral("Something went wrong.")));
    open();
    ASSERT_TRUE(loaded(1));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto *retry = screen->findChild<QPushButton *>(QStringLiteral("retryButton"));
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->text(), *screen->error() + QStringLiteral(" · Retry"));
    EXPECT_FALSE(screen->error()->isEmpty());
    EXPECT_FALSE(screen->users().has_value());

    // A reply whose "users" is not a list is a failure too.
    backend->on("GET", "/safety/blocks", FakeReply::json(QJsonObject{{"users", "none"}}));
    // Loads again directly, without the button, and must end in an error instead of an empty list.
    runSync(screen->load());
    EXPECT_TRUE(screen->error().has_value());

    // Replaces the failing route, so that the retry can succeed.
    serve({user("u1", "esi")});
    retry = screen->findChild<QPushButton *>(QStringLiteral("retryButton"));
    retry->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->error().has_value(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(names(), QStringList{"@esi"});
}

TEST_F(BlockedUsersScreenTest, AFailedUnblockKeepsTheRow)
{
    serve({user("u1", "esi"), user("u2", "yaw")});
    open();
    ASSERT_TRUE(loaded(1));
    // Registered after serve(), so this refusal replaces the PUT handler and nobody is added to
    // `unblocked`.
    backend->on("PUT", "/safety/blocks/*",
                FakeReply::error(403, QStringLiteral("forbidden"), QStringLiteral("You cannot do that right now.")).held());
    Pending<void> unblocking(screen->unblock(QStringLiteral("u1")));
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Only that row waits; the others stay usable, and a second press does nothing.
    EXPECT_FALSE(unblockButton("u1")->isEnabled());
    EXPECT_TRUE(unblockButton("u2")->isEnabled());
    // Returns at once because u1 is already being unblocked. A second request would be held as
    // well and raise the count to 2.
    runSync(screen->unblock(QStringLiteral("u1")));
    EXPECT_EQ(backend->heldCount(), 1);

    backend->release();
    unblocking.get();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The text joins the server's message, its error code and the HTTP status.
    EXPECT_EQ(navigator.snackBars()->currentText(), QStringLiteral("You cannot do that right now. (forbidden, HTTP 403)"));
    EXPECT_EQ(names(), (QStringList{"@esi", "@yaw"}));
    EXPECT_TRUE(unblockButton("u1")->isEnabled());
    // Still only the first load: a failed unblock announces no change and fetches nothing.
    EXPECT_EQ(backend->count("GET", "/safety/blocks"), 1);
}

} // namespace
} // namespace nestova::test

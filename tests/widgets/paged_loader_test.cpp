/*
 * Checks a loader that fetches a list page by page with cursors, a screen base bound to that
 * loader, and a runner that reports an action's failure in a dialog. For the first two, HeldPages
 * plays the server: a fetch adds an Ask and sleeps on its latch until give() answers it by index.
 * Indices follow the order of asking, so a test can answer in whatever order it likes and see
 * which answer the loader keeps. BoundBaseTest builds on the loader's fixture and drives the same
 * loader through the screen; ReportingActionTest is separate and holds its action with a latch of
 * its own.
 */
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <stdexcept>

#include "app/utils/paged_loader.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/show_app_error.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/async/latch.h"
#include "engine/navigator.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

QList<QJsonObject> itemsOf(const QStringList &ids)
{
    QList<QJsonObject> items;
    for (const QString &id : ids)
        items.append(QJsonObject{{QStringLiteral("id"), id}});
    return items;
}

// Keeps the order of the items, so comparing the ids checks the order of the list as well as its
// contents.
QStringList idsOf(const QList<QJsonObject> &items)
{
    QStringList ids;
    for (const QJsonObject &item : items)
        ids << item.value(QStringLiteral("id")).toString();
    return ids;
}

// Every page asked for waits until the test answers it.
class HeldPages {
public:
    // One page request. The cursor is kept for the test to check; `page` and `fails` are read once
    // the latch is set.
    struct Ask {
        QString cursor;
        Latch latch;
        LoadedPage page;
        bool fails = false;
    };

    PagedLoader::Fetch fetch()
    {
        // The function keeps a pointer to this object, so HeldPages has to outlive the loader that
        // calls it.
        return [this](QString cursor) { return answer(std::move(cursor)); };
    }

    // Answers ask `index` with `ids` (and the cursor after them), or with a failure.
    void give(int index, const QStringList &ids, const QString &next = QString(), bool fails = false)
    {
        // The ask must already exist at this index. Its page and failure flag are filled in before
        // the latch is set, because setting it lets the waiting fetch go on and read them.
        Ask &ask = *asks.at(index);
        ask.page = LoadedPage{itemsOf(ids), next};
        ask.fails = fails;
        ask.latch.set();
    }

    // In the order asked, answered ones included, so the size is also the index the next request
    // will get.
    QList<std::shared_ptr<Ask>> asks;

private:
    // Takes the cursor by value: the coroutine is suspended long after its caller has returned,
    // and a reference could dangle.
    QCoro::Task<LoadedPage> answer(QString cursor)
    {
        // Shared with the list, so the coroutine still has its ask after a test clears `asks`.
        auto ask = std::make_shared<Ask>();
        ask->cursor = std::move(cursor);
        asks.append(ask);
        co_await waitFor(ask->latch);
        // Thrown after the wait, so the loader meets the failure as an exception from its fetch,
        // at the moment the test picks.
        if (ask->fails)
            throw std::runtime_error("the page failed");
        co_return ask->page;
    }
};

class PagedLoaderTest : public AppTest {
protected:
    // Declared before the loader, whose initializer calls pages.fetch(); in return it is destroyed
    // after the loader.
    HeldPages pages;
    PagedLoader loader{pages.fetch()};
};

// Two reloads run side by side; whichever answer comes first, the newer one's items are shown and
// the older answer is dropped.
TEST_F(PagedLoaderTest, OverlappingReloadsTheNewestWinsWhicheverLandsLast)
{
    for (const bool olderLandsLast : {true, false}) {
        SCOPED_TRACE(olderLandsLast ? "older lands last" : "older lands first");
        // The loader is kept for both rounds, but the indices start again, so that ask 0 is the
        // older reload and ask 1 the newer one each time.
        pages.asks.clear();
        Pending<PagedLoader::Answer> older(loader.reload());
        Pending<PagedLoader::Answer> newer(loader.reload());
        ASSERT_EQ(pages.asks.size(), 2) << "the newer reload is sent at once";
        EXPECT_TRUE(loader.isRunning());
        if (olderLandsLast) {
            pages.give(1, {"new"});
            pages.give(0, {"old"});
        } else {
            pages.give(0, {"old"});
            pages.give(1, {"new"});
        }
        ASSERT_TRUE(older.waitDone());
        ASSERT_TRUE(newer.waitDone());
        // `current` tells a caller whether its answer was the one kept. The older reload ends
        // normally, without an exception, and reports false.
        EXPECT_FALSE(older.get().current);
        EXPECT_TRUE(newer.get().current);
        EXPECT_EQ(idsOf(loader.items()), QStringList{"new"});
        EXPECT_FALSE(loader.isRunning());
    }
}

// A list waits for the answer it will show: once the newest load has answered, an older one still
// on its way (its answer to be dropped) keeps the loader running but leaves nothing to wait for.
TEST_F(PagedLoaderTest, OnlyTheNewestLoadIsAwaited)
{
    Pending<PagedLoader::Answer> older(loader.reload());
    Pending<PagedLoader::Answer> newer(loader.reload());
    EXPECT_TRUE(loader.isAwaitingNewest());
    // The cursor "c2" says that another page follows, which the next() further down needs in order
    // to send anything.
    pages.give(1, {"new"}, "c2");
    ASSERT_TRUE(newer.waitDone());
    EXPECT_TRUE(loader.isRunning());
    EXPECT_FALSE(loader.isAwaitingNewest()) << "the older reload's answer is not awaited";
    pages.give(0, {"old"});
    ASSERT_TRUE(older.waitDone());
    EXPECT_FALSE(loader.isRunning());

    Pending<PagedLoader::Answer> next(loader.next());
    EXPECT_TRUE(loader.isAwaitingNewest()) << "a next page is awaited as well";
    // This reload is ask 3 and overtakes the next page, ask 2, which is why the answer to ask 2
    // comes back as not current.
    Pending<PagedLoader::Answer> reload(loader.reload());
    pages.give(2, {"more"});
    ASSERT_TRUE(next.waitDone());
    EXPECT_FALSE(next.get().current);
    EXPECT_TRUE(loader.isAwaitingNewest()) << "the dropped next page does not end the wait for the reload";
    pages.give(3, {"again"}, QString(), true);
    ASSERT_TRUE(reload.waitDone());
    EXPECT_FALSE(loader.isAwaitingNewest()) << "a failure is an answer too";
    EXPECT_FALSE(loader.isRunning());
}

// A burst of reloads while one runs gives exactly one more, whose answer is the one kept; the
// first caller's wait covers it.
TEST_F(PagedLoaderTest, FollowUpFoldsABurstIntoOneMoreReload)
{
    loader.setOverlap(PagedLoader::Overlap::FollowUp);
    // Collects each change of the running flag. The expected {true, false} shows that it does not
    // drop between the first reload and the follow-up.
    QList<bool> running;
    QObject::connect(&loader, &PagedLoader::runningChanged, [&](bool r) { running.append(r); });
    Pending<PagedLoader::Answer> first(loader.reload());
    for (int i = 0; i < 5; ++i) {
        // A folded call ends at once with `current` false while the first request is still held;
        // the five of them add no ask.
        Pending<PagedLoader::Answer> folded(loader.reload());
        ASSERT_TRUE(folded.waitDone());
        EXPECT_FALSE(folded.get().current);
    }
    ASSERT_EQ(pages.asks.size(), 1);
    pages.give(0, {"a"});
    // The follow-up goes out only when the first answer is in. That answer, "a" alone, does not
    // finish the first caller, who gets the result of the second.
    ASSERT_TRUE(waitUntil([&] { return pages.asks.size() == 2; }));
    EXPECT_FALSE(first.isDone());
    EXPECT_TRUE(loader.isRunning());
    pages.give(1, {"a", "b"});
    ASSERT_TRUE(first.waitDone());
    EXPECT_TRUE(first.get().current);
    EXPECT_EQ(idsOf(loader.items()), (QStringList{"a", "b"}));
    EXPECT_EQ(pages.asks.size(), 2);
    EXPECT_EQ(running, (QList<bool>{true, false}));
}

TEST_F(PagedLoaderTest, NextPagesFollowTheCursorAndStopAtTheEnd)
{
    Pending<PagedLoader::Answer> first(loader.reload());
    pages.give(0, {"a", "b"}, "c2");
    ASSERT_TRUE(first.waitDone());
    EXPECT_TRUE(loader.hasMore());

    Pending<PagedLoader::Answer> second(loader.next());
    // Called while ask 1 is still out, so it ends at once and sends nothing; the ask count stays
    // at 2.
    Pending<PagedLoader::Answer> again(loader.next());
    ASSERT_TRUE(again.waitDone());
    EXPECT_FALSE(again.get().current) << "one next page at a time";
    ASSERT_EQ(pages.asks.size(), 2);
    EXPECT_EQ(pages.asks.at(1)->cursor, "c2");
    EXPECT_TRUE(loader.isLoadingNext());
    // No cursor comes with this page, which marks the end of the list: hasMore() turns false and a
    // further next() asks for nothing.
    pages.give(1, {"c"});
    ASSERT_TRUE(second.waitDone());
    EXPECT_TRUE(second.get().current);
    // `first` tells a first page from a later one; this answer was added to the list and did not
    // replace it.
    EXPECT_FALSE(second.get().first);
    EXPECT_EQ(idsOf(loader.items()), (QStringList{"a", "b", "c"}));
    EXPECT_FALSE(loader.hasMore());

    Pending<PagedLoader::Answer> past(loader.next());
    ASSERT_TRUE(past.waitDone());
    EXPECT_FALSE(past.get().current);
    EXPECT_EQ(pages.asks.size(), 2) << "nothing is asked past the end";
}

// A next page asked before a reload never joins the reloaded list, whenever it lands; and a
// next page may be asked again for the new list while the stale one is still out.
TEST_F(PagedLoaderTest, ALatePageAfterAReloadIsDropped)
{
    Pending<PagedLoader::Answer> first(loader.reload());
    pages.give(0, {"a"}, "c2");
    ASSERT_TRUE(first.waitDone());
    // The asks of this test by index: 0 the first reload, 1 the stale next page, 2 the second
    // reload, 3 the fresh next page.
    Pending<PagedLoader::Answer> stale(loader.next());
    Pending<PagedLoader::Answer> reload(loader.reload());
    // Ask 1 is still out, but it belongs to the list being replaced and no longer counts as a next
    // page.
    EXPECT_FALSE(loader.isLoadingNext());
    pages.give(2, {"x"}, "x2");
    ASSERT_TRUE(reload.waitDone());
    EXPECT_EQ(idsOf(loader.items()), QStringList{"x"});

    Pending<PagedLoader::Answer> fresh(loader.next());
    ASSERT_EQ(pages.asks.size(), 4);
    // "x2" comes from the reloaded list. The old "c2" would continue a list that is no longer
    // shown.
    EXPECT_EQ(pages.asks.at(3)->cursor, "x2");
    pages.give(1, {"b"});
    ASSERT_TRUE(stale.waitDone());
    EXPECT_FALSE(stale.get().current);
    EXPECT_EQ(idsOf(loader.items()), QStringList{"x"});
    EXPECT_TRUE(loader.isLoadingNext()) << "the stale page ending leaves the fresh one running";
    pages.give(3, {"y"});
    ASSERT_TRUE(fresh.waitDone());
    EXPECT_EQ(idsOf(loader.items()), (QStringList{"x", "y"}));
    EXPECT_FALSE(loader.isRunning());
}

TEST_F(PagedLoaderTest, AFailureKeepsTheItemsAndIsClearedByTheNextLanding)
{
    // The signal's argument says whether a first page failed; for the next page below it is false.
    QList<bool> failed;
    QObject::connect(&loader, &PagedLoader::failed, [&](bool first) { failed.append(first); });
    Pending<PagedLoader::Answer> first(loader.reload());
    pages.give(0, {"a"}, "c2");
    ASSERT_TRUE(first.waitDone());
    Pending<PagedLoader::Answer> next(loader.next());
    pages.give(1, {}, QString(), true);
    ASSERT_TRUE(next.waitDone());
    // A failed load can still be the current one. `current` says that the answer counts, `failure`
    // how it ended, and a caller has to look at both.
    EXPECT_TRUE(next.get().current);
    EXPECT_TRUE(next.get().failure);
    EXPECT_TRUE(loader.failure());
    EXPECT_EQ(failed, QList<bool>{false});
    EXPECT_EQ(idsOf(loader.items()), QStringList{"a"});
    EXPECT_EQ(loader.cursor(), "c2") << "the same page can be asked again";
    Pending<PagedLoader::Answer> retried(loader.next());
    pages.give(2, {"b"});
    ASSERT_TRUE(retried.waitDone());
    EXPECT_FALSE(loader.failure());
    EXPECT_EQ(idsOf(loader.items()), (QStringList{"a", "b"}));
}

// ---- The base bound to a loader ----

class BoundBaseTest : public PagedLoaderTest {
protected:
    // The loader comes from the parent fixture and so outlives `base`, which is a member of this
    // one.
    void SetUp() override
    {
        PagedLoaderTest::SetUp();
        base = std::make_unique<ScreenBase>();
        content = new QLabel(QStringLiteral("the list"));
        base->setEmptyText(QStringLiteral("Nothing here yet."));
        // The answer of reload() is thrown away here, since the screen follows the loader through
        // bind().
        base->setLoader([this]() -> QCoro::Task<> { co_await loader.reload(); });
        base->bind(&loader, content, [](std::exception_ptr) { return QStringLiteral("Could not load."); });
        base->resize(400, 600);
        base->show();
    }

    // Reloads and answers the reload with `ids` (or a failure).
    void reloadWith(const QStringList &ids, bool fails = false)
    {
        // Requests pile up over a test, so the index is taken from the count before the reload:
        // with two asks made, this one is number 2.
        const int ask = int(pages.asks.size());
        base->reload();
        // Waits for the request to arrive; give() would otherwise reach for an ask that isn't
        // there yet.
        ASSERT_TRUE(waitUntil([&] { return pages.asks.size() == ask + 1; }));
        pages.give(ask, ids, QString(), fails);
        ASSERT_TRUE(waitUntil([&] { return !loader.isRunning(); }));
    }

    std::unique_ptr<ScreenBase> base;
    QLabel *content = nullptr;
};

TEST_F(BoundBaseTest, ShowsTheEmptyTextWhenNothingLandsAndTheContentWhenItemsDo)
{
    EXPECT_FALSE(content->isVisible()) << "held hidden until a page lands";
    reloadWith({});
    EXPECT_EQ(base->state(), ScreenBase::State::empty);
    EXPECT_TRUE(base->emptyView()->isVisible());
    EXPECT_EQ(base->emptyView()->text(), "Nothing here yet.");
    EXPECT_FALSE(content->isVisible());

    // The same screen goes from empty to content, so the empty view has to make way and not just
    // stay unused.
    reloadWith({"a"});
    EXPECT_EQ(base->state(), ScreenBase::State::content);
    EXPECT_TRUE(content->isVisible());
    EXPECT_FALSE(base->emptyView()->isVisible());
}

// Without kept content a reload shows the placeholder and its failure the page; with it, the
// content stays through the reload and its failure shows as a box above it, whose "Retry" loads
// again and goes once a page lands.
TEST_F(BoundBaseTest, AFailureOverKeptContentIsABoxAboveIt)
{
    struct Case {
        bool keep;
        bool failureAsBox;
        ScreenBase::State whileReloading;
        ScreenBase::State afterFailure;
        bool box;
    };
    // The first row sets failureAsBox without keep and still expects the failure page: the box
    // needs kept content to stand above. The second keeps the content during the reload but gives
    // it up for the page when the reload fails. Only the third ends with the box.
    const Case cases[] = {
        {false, true, ScreenBase::State::loading, ScreenBase::State::failure, false},
        {true, false, ScreenBase::State::content, ScreenBase::State::failure, false},
        {true, true, ScreenBase::State::content, ScreenBase::State::content, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "keep " << c.keep << ", failure as box " << c.failureAsBox);
        base->setKeepContentWhileReloading(c.keep, c.failureAsBox);
        // A landed page puts the screen back to content, so that each round starts alike whatever
        // the one before left behind.
        reloadWith({"a"});
        ASSERT_EQ(base->state(), ScreenBase::State::content);

        const int ask = int(pages.asks.size());
        base->reload();
        ASSERT_TRUE(waitUntil([&] { return pages.asks.size() == ask + 1; }));
        EXPECT_EQ(base->state(), c.whileReloading);
        pages.give(ask, {}, QString(), true);
        ASSERT_TRUE(waitUntil([&] { return !loader.isRunning(); }));
        EXPECT_EQ(base->state(), c.afterFailure);
        EXPECT_EQ(base->isFailureBoxShown(), c.box);
        // Content and box go together in these rows: where the failure page is shown, the content
        // is hidden.
        EXPECT_EQ(content->isVisible(), c.box);
        if (!c.box)
            continue;
        FailureView *box = base->failureBox();
        EXPECT_EQ(box->form(), FailureView::Form::box);
        EXPECT_EQ(box->message(), "Could not load.");
        // The layout may move the content down only after events have run, so the positions are
        // waited for.
        EXPECT_TRUE(waitUntil([&] { return box->geometry().bottom() < content->geometry().top(); })) << "above the content";

        // The real button is clicked, which checks its connection as well. The new request gets
        // the index after the failed one, ask + 1.
        QTest::mouseClick(box->retryButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return pages.asks.size() == ask + 2; }));
        pages.give(ask + 1, {"a", "b"});
        ASSERT_TRUE(waitUntil([&] { return !loader.isRunning(); }));
        EXPECT_FALSE(base->isFailureBoxShown());
        EXPECT_TRUE(content->isVisible());
    }
}

// ---- Actions that report their own failures ----

class ReportingActionTest : public AppTest {
protected:
    // The screen is the navigator's one route at the start, depth 1, so a failure dialog on top
    // shows as depth 2.
    void SetUp() override
    {
        AppTest::SetUp();
        navigator.resize(600, 500);
        screen = new QWidget;
        button = new QPushButton(QStringLiteral("Save"), screen);
        navigator.push(screen);
        navigator.show();
        runner = new BusyAction(screen);
        runner->addControl(button);
        runner->reportFailures(screen, [](std::exception_ptr) { return QStringLiteral("Could not save."); });
    }

    // Reads the labels of the top route only, which is the dialog once it has been pushed over the
    // screen.
    QStringList shownTexts() const
    {
        QStringList texts;
        for (QLabel *label : navigator.topRoute()->findChildren<QLabel *>())
            texts << label->text();
        return texts;
    }

    Navigator navigator;
    QWidget *screen = nullptr;
    QPushButton *button = nullptr;
    BusyAction *runner = nullptr;
};

// A failure shows in the screen's words once the runner is clear; a cancelled wait shows nothing.
TEST_F(ReportingActionTest, AFailureIsShownInTheScreensWordsAndACancelledOneIsNot)
{
    // Both rounds use the same runner and button, so the second also shows that a reported failure
    // leaves them usable.
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "failed");
        auto latch = std::make_shared<Latch>();
        Pending<bool> run(runner->run([latch, cancelled]() -> QCoro::Task<> {
            co_await waitFor(*latch);
            if (cancelled)
                throw Cancelled();
            throw std::runtime_error("refused");
        }));
        // The action is waiting on the latch here, and the control given to the runner is off for
        // that long.
        EXPECT_FALSE(button->isEnabled());
        latch->set();
        ASSERT_TRUE(run.waitDone());
        EXPECT_FALSE(runner->isRunning());
        EXPECT_TRUE(button->isEnabled());
        // The two endings differ for the caller as well: a cancellation is passed on by get(),
        // while a failure that was reported is not thrown again.
        if (cancelled) {
            EXPECT_THROW(run.get(), Cancelled) << "a cancelled wait ends the caller quietly";
        } else {
            EXPECT_NO_THROW(run.get());
            ASSERT_TRUE(waitUntil([&] { return navigator.depth() == 2; }));
            // The dialog lays the sentence out in its own markup.
            EXPECT_TRUE(shownTexts().join('\n').contains("Could not save."));
            // Takes the dialog away, so that the next round starts at depth 1 and its final check
            // can prove that no dialog came.
            navigator.pop();
            ASSERT_TRUE(waitUntil([&] { return navigator.depth() == 1; }));
        }
        EXPECT_EQ(navigator.depth(), 1);
    }
}

} // namespace
} // namespace nestova::test

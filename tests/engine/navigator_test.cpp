/*
 * Drives a Navigator, a stack of pages, dialogs and bottom sheets, through its calls and through
 * mouse and key events. Opening a route returns a task that ends with the value given when the
 * route is popped, with an invalid QVariant when none is given, or with a cancellation when the
 * navigator is destroyed. Pending holds such a task so that a test can look at it without awaiting
 * it. Closed pages are deleted later, so tests that depend on the deletion deliver the
 * DeferredDelete events themselves. The parameterised fixtures at the end repeat their tests for
 * several ways of opening routes and several back keys.
 */
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <QPointer>
#include <QTest>
#include <stdexcept>

#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"
#include "tests/support/window_mouse.h"

namespace nestova::test {
namespace {

// Gives each test a visible 800 by 600 navigator with one page, home, at the bottom of its stack,
// so depths in the tests count from 1. The modal geometry checks rely on this size.
class NavigatorTest : public AppTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the navigator exists only while
        // the base set-up is in force.
        AppTest::SetUp();
        navigator = std::make_unique<Navigator>();
        navigator->resize(800, 600);
        home = new QLabel(QStringLiteral("home"));
        navigator->push(home, QStringLiteral("/"));
        navigator->show();
    }
    void TearDown() override
    {
        // Also runs after tests that have already reset the navigator; resetting an empty
        // unique_ptr does nothing.
        navigator.reset();
        AppTest::TearDown();
    }

    // A page with a child widget, as screens pass their own widgets as the context.
    static QWidget *page(const QString &text, QWidget **child = nullptr)
    {
        auto *p = new QWidget;
        auto *label = new QLabel(text, p);
        // The label is a child of the page and is deleted with it, so a pointer handed out here
        // must not be used after the page's deletion.
        if (child)
            *child = label;
        return p;
    }

    std::unique_ptr<Navigator> navigator;
    QLabel *home = nullptr;
};

TEST_F(NavigatorTest, PushCompletesWithThePopValueAndDeletesThePage)
{
    // QPointer turns null when the widget is destroyed, which lets the last line see the deletion
    // without touching freed memory.
    QPointer<QWidget> details = page(QStringLiteral("details"));
    Pending<QVariant> result(navigator->push(details, QStringLiteral("/details")));
    // The page is on the stack as soon as push returns; nothing has to await the task first.
    EXPECT_EQ(navigator->depth(), 2);
    EXPECT_EQ(navigator->topRouteName(), QStringLiteral("/details"));
    EXPECT_FALSE(result.isDone());

    EXPECT_TRUE(navigator->pop(42));
    EXPECT_EQ(result.get().toInt(), 42);
    EXPECT_EQ(navigator->depth(), 1);
    // Popping only schedules the deletion. No event loop runs here to carry it out, so the
    // deferred event is delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(details.isNull());
}

TEST_F(NavigatorTest, TheFirstPageIsNeverPopped)
{
    EXPECT_FALSE(navigator->canPop());
    EXPECT_FALSE(navigator->pop(1));
    // With a single page the user's way back also answers false, so a caller can tell that nothing
    // was popped.
    EXPECT_FALSE(runSync(navigator->maybePop()));
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_TRUE(Navigator::isShown(home));
}

TEST_F(NavigatorTest, NamedRoutesBuildTheirPageFromTheArguments)
{
    navigator->registerRoute(QStringLiteral("/profile"),
                             [](const QVariant &args) { return new QLabel(QStringLiteral("user ") + args.toString()); });
    Pending<QVariant> result(navigator->pushNamed(QStringLiteral("/profile"), QStringLiteral("u1")));
    // topRoute gives back the very widget the factory returned, so the cast to its real type
    // works.
    auto *shown = qobject_cast<QLabel *>(navigator->topRoute());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(), QStringLiteral("user u1"));
    EXPECT_EQ(navigator->topRouteName(), QStringLiteral("/profile"));
    navigator->pop(QStringLiteral("done"));
    EXPECT_EQ(result.get().toString(), QStringLiteral("done"));

    // The exception comes out of the call itself, not out of the returned task, so an unknown name
    // fails even if nobody awaits the result.
    EXPECT_THROW(navigator->pushNamed(QStringLiteral("/nowhere")), std::invalid_argument);

    // A named route can take the top page's place: the replaced page completes and goes.
    Pending<QVariant> first(navigator->pushNamed(QStringLiteral("/profile"), QStringLiteral("u2")));
    const int depth = navigator->depth();
    // The depth stays the same because one page leaves as another arrives. No result was passed
    // for the page that leaves, so first ends with an invalid QVariant.
    Pending<QVariant> second(navigator->pushReplacementNamed(QStringLiteral("/profile"), QStringLiteral("u3")));
    EXPECT_EQ(navigator->depth(), depth);
    EXPECT_EQ(qobject_cast<QLabel *>(navigator->topRoute())->text(), QStringLiteral("user u3"));
    ASSERT_TRUE(first.waitDone());
    EXPECT_FALSE(first.get().isValid());
    EXPECT_THROW(navigator->pushReplacementNamed(QStringLiteral("/nowhere")), std::invalid_argument);
}

TEST_F(NavigatorTest, TopRouteAndShownFollowTheStackIncludingDialogs)
{
    QWidget *detailsChild = nullptr;
    QWidget *details = page(QStringLiteral("details"), &detailsChild);
    Pending<QVariant> pushed(navigator->push(details));
    // Any widget inside a page can stand for it: the label in details counts as the top route,
    // while home, now covered, does not.
    EXPECT_FALSE(navigator->isTopRoute(home));
    EXPECT_TRUE(navigator->isTopRoute(detailsChild));
    EXPECT_TRUE(Navigator::isShown(home)); // below, but still in the stack

    Pending<QVariant> dialog(navigator->showDialog(new QLabel(QStringLiteral("sure?"))));
    // A dialog is a route like a page. While it is open, the page below is still visible but is
    // not the top, so visibility and being on top must be asked separately.
    EXPECT_FALSE(navigator->isTopRoute(detailsChild));
    EXPECT_TRUE(details->isVisible()); // the page stays visible under the dialog's scrim
    EXPECT_EQ(navigator->topRouteKind(), Navigator::RouteKind::Dialog);

    navigator->pop(true);
    EXPECT_TRUE(dialog.get().toBool());
    EXPECT_TRUE(navigator->isTopRoute(detailsChild));

    navigator->pop();
    EXPECT_FALSE(Navigator::isShown(detailsChild)); // popped: no longer shown, even before deletion
    EXPECT_FALSE(pushed.get().isValid());
    EXPECT_TRUE(navigator->isTopRoute(home));
    // Null and a widget that belongs to no navigator both answer false, so callers need no check
    // of their own before asking.
    EXPECT_FALSE(Navigator::isShown(nullptr));
    QLabel outside;
    EXPECT_FALSE(Navigator::isShown(&outside));
}

TEST_F(NavigatorTest, AGuardRefusesAUserPopButNotAProgrammaticOne)
{
    QWidget *form = page(QStringLiteral("form"));
    Pending<QVariant> pushed(navigator->push(form));
    int asked = 0;
    // The explicit std::function type says which form of guard is meant: this one answers at once
    // with a bool, while the PopGuard further down returns a task.
    navigator->setPopGuard(form, std::function<bool()>([&asked] {
                               ++asked;
                               return false;
                           }));
    EXPECT_FALSE(runSync(navigator->maybePop()));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(navigator->topRoute(), form);

    // The back key asks the guard too.
    QTest::keyClick(navigator.get(), Qt::Key_Left, Qt::AltModifier);
    // The key press gives the test no task to await, so it polls until the guard has been asked a
    // second time.
    EXPECT_TRUE(waitUntil([&] { return asked == 2; }));
    EXPECT_EQ(navigator->topRoute(), form);

    // An asynchronous guard that allows.
    navigator->setPopGuard(form, Navigator::PopGuard([]() -> QCoro::Task<bool> { co_return true; }));
    EXPECT_TRUE(runSync(navigator->maybePop(7)));
    EXPECT_EQ(pushed.get().toInt(), 7);

    QWidget *second = page(QStringLiteral("second"));
    Pending<QVariant> again(navigator->push(second));
    navigator->setPopGuard(second, std::function<bool()>([] { return false; }));
    EXPECT_TRUE(navigator->pop(3)); // code that closes a page on purpose is not stopped
    EXPECT_EQ(again.get().toInt(), 3);
}

TEST_F(NavigatorTest, PushReplacementCompletesTheReplacedPage)
{
    Pending<QVariant> first(navigator->push(page(QStringLiteral("a"))));
    // The 5 is the result of the page that leaves, not of the new one: first receives it, and
    // second stays open until popToFirst ends it without a value.
    Pending<QVariant> second(navigator->pushReplacement(page(QStringLiteral("b")), QStringLiteral("/b"), 5));
    EXPECT_EQ(first.get().toInt(), 5);
    EXPECT_EQ(navigator->depth(), 2);
    EXPECT_EQ(navigator->topRouteName(), QStringLiteral("/b"));
    navigator->popToFirst();
    EXPECT_FALSE(second.get().isValid());
    EXPECT_EQ(navigator->depth(), 1);
}

// What a screen does with a route: opens it, awaits it, and goes on with its own work.
QCoro::Task<> awaitRoute(Navigator *navigator, std::function<QCoro::Task<QVariant>(Navigator &)> open,
                         std::shared_ptr<int> frameGuard, bool *resumed)
{
    // The parameters taken by value are copied into the coroutine's frame, so frameGuard is
    // released only when the frame is destroyed. The test uses this to see that no suspended frame
    // is left behind.
    auto opening = open(*navigator);
    co_await std::move(opening);
    *resumed = true;
}

// The same, one call further up, through a caller that handles failures of its own.
QCoro::Task<> awaitRouteInCaller(Navigator *navigator, std::function<QCoro::Task<QVariant>(Navigator &)> open,
                                 std::shared_ptr<int> frameGuard, bool *resumed)
{
    try {
        // Both frames hold a copy of frameGuard, so the test's weak pointer expires only when the
        // inner and the outer coroutine have both ended.
        auto awaiting = awaitRoute(navigator, std::move(open), frameGuard, resumed);
        co_await std::move(awaiting);
    } catch (const std::exception &) {
    }
    *resumed = true;
}

// A caller that swallows every failure and then opens another route on the same navigator.
QCoro::Task<> awaitRouteThenOpenAnother(Navigator *navigator, std::function<QCoro::Task<QVariant>(Navigator &)> open,
                                        std::shared_ptr<int> frameGuard, bool *resumed)
{
    try {
        auto opening = open(*navigator);
        co_await std::move(opening);
    } catch (...) {
    }
    // If the coroutine were resumed with an error, catch (...) would swallow it and this line
    // would use the navigator while it is going away. It would then wait on a new dialog and keep
    // its frame alive, which the frame check in the test would show.
    auto again = navigator->showDialog(new QLabel(QStringLiteral("after")));
    co_await std::move(again);
    *resumed = true;
}

// Crosses six ways of opening a route with three kinds of awaiter, 18 rounds in all. In each one
// the navigator is destroyed while the awaiter is suspended, and the awaiter's frame must go with
// it without running any further code.
TEST_F(NavigatorTest, AwaitersOfANavigatorThatGoesAwayNeverResumeAndTheirFramesEnd)
{
    using Open = std::function<QCoro::Task<QVariant>(Navigator &)>;
    using Awaiter = QCoro::Task<> (*)(Navigator *, Open, std::shared_ptr<int>, bool *);
    const std::vector<std::pair<const char *, Open>> routes = {
        {"push", [](Navigator &n) { return n.push(page(QStringLiteral("a")), QStringLiteral("/a")); }},
        {"pushNamed",
         [](Navigator &n) {
             // The route is registered inside the opener because each round has its own navigator,
             // which knows no names yet.
             n.registerRoute(QStringLiteral("/named"), [](const QVariant &) { return page(QStringLiteral("n")); });
             return n.pushNamed(QStringLiteral("/named"));
         }},
        {"pushReplacement", [](Navigator &n) { return n.pushReplacement(page(QStringLiteral("r")), QStringLiteral("/r")); }},
        {"showDialog", [](Navigator &n) { return n.showDialog(new QLabel(QStringLiteral("d"))); }},
        {"showBottomSheet", [](Navigator &n) { return n.showBottomSheet(new QLabel(QStringLiteral("s"))); }},
        {"showDialog from a page",
         [](Navigator &n) {
             // The page has to be pushed before its child is used: the free showDialog gets only
             // this widget, with no navigator, as its context.
             QWidget *child = nullptr;
             n.push(page(QStringLiteral("p"), &child));
             return nestova::showDialog(child, new QLabel(QStringLiteral("d")));
         }},
    };
    const std::vector<std::pair<const char *, Awaiter>> awaiters = {
        {"awaited directly", &awaitRoute},
        {"awaited by a caller", &awaitRouteInCaller},
        {"awaited by a caller that opens another route", &awaitRouteThenOpenAnother},
    };
    for (const auto &[routeName, open] : routes) {
        for (const auto &[awaiterName, awaiter] : awaiters) {
            const std::string name = std::string(routeName) + ", " + awaiterName;
            // The first round uses the navigator from SetUp. Each round destroys its own, so the
            // later ones build a new one with a first page.
            if (!navigator) {
                navigator = std::make_unique<Navigator>();
                navigator->push(new QLabel(QStringLiteral("home")), QStringLiteral("/"));
            }
            // The only strong reference is moved into the coroutine; the weak pointer kept here
            // watches the frame without prolonging its life.
            auto frameGuard = std::make_shared<int>(0);
            const std::weak_ptr<int> frame = frameGuard;
            // The coroutine gets a pointer to this local, so a frame that outlived the round would
            // point to a dead variable.
            bool resumed = false;
            int reports = 0;
            startDetached(awaiter(navigator.get(), open, std::move(frameGuard), &resumed),
                          [&reports](std::exception_ptr) { ++reports; });
            // Proves that the awaiter is really suspended before the reset; had it already
            // finished, the checks below would mean nothing.
            ASSERT_FALSE(frame.expired()) << name;

            navigator.reset();
            EXPECT_FALSE(resumed) << name;
            EXPECT_TRUE(frame.expired()) << name;
            // The detached task's error handler must stay silent too: a screen that goes away with
            // its navigator is not a failure to report.
            EXPECT_EQ(reports, 0) << name;
        }
    }
}

// Here the tasks are held by Pending and not by a detached coroutine, so the end can be observed:
// both routes, the covered page and the dialog above it, finish with Cancelled and not with an
// empty value that would look like a plain pop.
TEST_F(NavigatorTest, TheEndOfAnAwaitedRouteIsACancellationAndNoValue)
{
    Pending<QVariant> pushed(navigator->push(page(QStringLiteral("a"))));
    Pending<QVariant> dialog(navigator->showDialog(new QLabel(QStringLiteral("d"))));
    navigator.reset();
    for (const auto *pending : {&pushed, &dialog}) {
        ASSERT_TRUE(pending->isDone());
        EXPECT_TRUE(isCancelled(pending->error()));
        EXPECT_THROW(pending->get(), Cancelled);
    }
}

TEST_F(NavigatorTest, ModalRoutesAreDismissedByTheScrimOrEscapeOnlyWhenDismissible)
{
    // The content sits in a frame and the frame in the scrim, hence two parents up. It is a lambda
    // because each modal has its own scrim, so it must be looked up again after every opening.
    auto scrimOfTop = [&] { return navigator->topRoute()->parentWidget()->parentWidget(); };
    Pending<QVariant> dismissible(navigator->showDialog(new QLabel(QStringLiteral("d"))));
    // The point (5, 5) is in the corner of the scrim, clear of the small dialog.
    QTest::mouseClick(scrimOfTop(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(dismissible.get().isValid());
    EXPECT_EQ(navigator->depth(), 1);

    Pending<QVariant> sticky(navigator->showDialog(new QLabel(QStringLiteral("s")), ModalOptions{.dismissible = false}));
    QTest::mouseClick(scrimOfTop(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::keyClick(navigator.get(), Qt::Key_Escape);
    EXPECT_FALSE(sticky.isDone());
    EXPECT_EQ(navigator->depth(), 2);
    // dismissible = false stops only the user's ways out; code can still close the dialog and pass
    // a result.
    navigator->popRoute(navigator->topRoute(), QStringLiteral("ok"));
    EXPECT_EQ(sticky.get().toString(), QStringLiteral("ok"));

    Pending<QVariant> sheet(navigator->showBottomSheet(new QLabel(QStringLiteral("sheet"))));
    QTest::keyClick(navigator.get(), Qt::Key_Escape);
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_FALSE(sheet.get().isValid());
}

TEST_F(NavigatorTest, BottomSheetsTakeTheirFractionOfTheViewAtTheBottom)
{
    Pending<QVariant> sheet(navigator->showBottomSheet(new QLabel(QStringLiteral("sheet")),
                                                       ModalOptions{.heightFraction = 0.5, .maxWidth = 500}));
    const QWidget *frame = navigator->topRoute()->parentWidget();
    // Half of 600 is 300 high, so the top is at 300. The width is capped at 500 and centred: (800
    // - 500) / 2 = 150.
    EXPECT_EQ(frame->geometry(), QRect(150, 300, 500, 300));

    navigator->resize(400, 1000);
    // An open sheet follows the view: 400 is below the cap of 500, so it takes the full width, and
    // half of 1000 puts its top at 500.
    EXPECT_EQ(frame->geometry(), QRect(0, 500, 400, 500));

    // Without a fraction the sheet fits its content, up to 9/16 of the view.
    auto *tall = new QLabel(QStringLiteral("tall"));
    tall->setMinimumHeight(2000);
    Pending<QVariant> second(navigator->showBottomSheet(tall));
    // The label asks for 2000 px, so the limit applies: 1000 * 9 / 16 = 562 in whole pixels.
    EXPECT_EQ(navigator->topRoute()->parentWidget()->height(), 1000 * 9 / 16);
}

TEST_F(NavigatorTest, APressInsideADialogOrSheetKeepsItOpen)
{
    for (const bool sheet : {false, true}) {
        SCOPED_TRACE(sheet ? "sheet" : "dialog");
        // A form with a field and a blank area under it, as a filter sheet has under its button.
        auto *form = new QWidget;
        auto *column = new QVBoxLayout(form);
        auto *field = new QLineEdit(form);
        column->addWidget(field);
        // Spacing is no widget, so a press there lands on the form itself, which does not handle
        // it. Such a press could travel up to the scrim and close the modal.
        column->addSpacing(120);
        Pending<QVariant> modal(sheet ? navigator->showBottomSheet(form) : navigator->showDialog(form));
        field->setText(QStringLiteral("150"));
        QWidget *frame = form->parentWidget();
        // The form's own blank space, and (sheets) the frame's edge above the form.
        QList<QPair<QWidget *, QPoint>> blanks{{form, QPoint(form->width() / 2, form->height() - 10)}};
        if (sheet)
            blanks.append({frame, QPoint(5, 5)});
        for (const auto &[inside, blank] : blanks) {
            ASSERT_EQ(inside->childAt(blank), nullptr) << "the press must land on blank space";
            QTest::mouseClick(inside, Qt::LeftButton, {}, blank);
        }
        // Gives a close that was only queued by the press the chance to happen, so that the next
        // check cannot pass too early.
        QCoreApplication::processEvents();
        EXPECT_FALSE(modal.isDone()) << "a press inside the surface closed it";
        EXPECT_EQ(navigator->depth(), 2);
        EXPECT_EQ(field->text(), QStringLiteral("150"));

        // The control check: the same kind of click on the scrim does close the modal, so the
        // clicks above were able to show a difference.
        QTest::mouseClick(frame->parentWidget(), Qt::LeftButton, {}, QPoint(5, 5)); // the scrim
        ASSERT_TRUE(modal.waitDone());
        EXPECT_EQ(navigator->depth(), 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// What a click on a page's button opens, closes or shows; the new top route has its own button
// where the first one was.
struct ClickOpens {
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char *name;
    enum { Page, Dialog, PopToPageBelow } opens;
};

// NavigatorTest is already a test fixture, so only the parameter interface is added to it.
class NavigatorDoubleClickTest : public NavigatorTest, public ::testing::WithParamInterface<ClickOpens> {
protected:
    // A page (or dialog body) filled by one button, counting its clicks.
    static QWidget *buttonPage(const QString &text, QPushButton **button)
    {
        auto *p = new QWidget;
        p->setMinimumSize(300, 200);
        auto *layout = new QVBoxLayout(p);
        // No margins and an expanding button mean that the button covers the whole page, so one
        // screen point hits the button of whichever page is on top.
        layout->setContentsMargins(0, 0, 0, 0);
        *button = new QPushButton(text, p);
        (*button)->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(*button);
        return p;
    }
};

TEST_P(NavigatorDoubleClickTest, TheSecondClickOfADoubleClickStaysWithTheControlThatOpenedTheRoute)
{
    QPushButton *below = nullptr;
    QPushButton *opener = nullptr;
    QPushButton *shown = nullptr;
    int belowClicks = 0;
    int shownClicks = 0;
    // Optional because each case opens its route at a different moment; opened stays empty in the
    // case that only pops.
    std::optional<Pending<QVariant>> route;
    std::optional<Pending<QVariant>> opened;
    if (GetParam().opens == ClickOpens::PopToPageBelow) {
        // "Post task": the form's button pops it, uncovering a list whose card lies under the pointer.
        route.emplace(navigator->push(buttonPage(QStringLiteral("A task"), &below)));
        QObject::connect(below, &QPushButton::clicked, [&] { ++belowClicks; });
        // Replaces the Pending of the page below, whose result is not needed; the page itself
        // stays on the stack.
        route.emplace(navigator->push(buttonPage(QStringLiteral("Post task"), &opener)));
        QObject::connect(opener, &QPushButton::clicked, [&] { navigator->popRoute(opener, true); });
    } else {
        route.emplace(navigator->push(buttonPage(QStringLiteral("Open"), &opener)));
        // Captures by reference because shown and opened are filled only when the click arrives. A
        // second click reaching this button would open another route and make the depth 4.
        QObject::connect(opener, &QPushButton::clicked, [&] {
            auto *content = buttonPage(QStringLiteral("Inside"), &shown);
            content->setMinimumSize(780, 580); // it covers the opener, as a pushed page does
            QObject::connect(shown, &QPushButton::clicked, [&] { ++shownClicks; });
            opened.emplace(GetParam().opens == ClickOpens::Page ? navigator->push(content) : navigator->showDialog(content));
        });
    }
    // Both cases reach 3 routes: home, the opener's page and the new route, or home, the list and
    // the form. In the pop case one click takes that back to 2.
    const int depthAfterOneClick = GetParam().opens == ClickOpens::PopToPageBelow ? 2 : 3;

    WindowMouse mouse(navigator->window());
    // Worked out before the click, since the opener may be covered or popped afterwards.
    const QPoint centre = opener->mapTo(navigator.get(), opener->rect().center());
    mouse.doubleClick(navigator.get(), centre);
    QCoreApplication::processEvents();
    EXPECT_EQ(navigator->depth(), depthAfterOneClick) << "the second click opened or closed another route";
    // Only one of the two counters can move in a given case, so their sum serves all cases.
    EXPECT_EQ(belowClicks + shownClicks, 0) << "the second click went to the new top route";
    if (opened)
        EXPECT_FALSE(opened->isDone()) << "the second click landed on the scrim and closed the dialog";

    // A click of its own, even at the same place, reaches the route.
    mouse.wait(1000);
    mouse.click(navigator.get(), centre);
    EXPECT_EQ(belowClicks + shownClicks, 1);
}

INSTANTIATE_TEST_SUITE_P(Routes, NavigatorDoubleClickTest,
                         ::testing::Values(ClickOpens{"PushesAPage", ClickOpens::Page},
                                           ClickOpens{"ShowsADialog", ClickOpens::Dialog},
                                           ClickOpens{"PopsToThePageBelow", ClickOpens::PopToPageBelow}),
                         [](const auto &info) { return std::string(info.param.name); });

// The desktop's back keys, each sent as a key press reaches a page: to the focused control.
struct BackKey {
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

class NavigatorBackKeyTest : public NavigatorTest, public ::testing::WithParamInterface<BackKey> {
protected:
    // An ignored key event goes on from the receiver to its parents, so where the press starts
    // decides which widgets see it first.
    void press(QWidget *receiver) { QTest::keyClick(receiver, GetParam().key, GetParam().modifiers); }
    // A page whose only control is a button, which takes Left for itself (it moves the focus).
    static QWidget *pageWithButton(QPushButton **button)
    {
        auto *p = new QWidget;
        auto *layout = new QVBoxLayout(p);
        *button = new QPushButton(QStringLiteral("Save"), p);
        layout->addWidget(*button);
        return p;
    }
};

TEST_P(NavigatorBackKeyTest, PopsAPushedPageAsItsBackButtonDoes)
{
    press(home); // the first page has nowhere to go back to
    EXPECT_EQ(navigator->depth(), 1);

    QPushButton *button = nullptr;
    Pending<QVariant> pushed(navigator->push(pageWithButton(&button), QStringLiteral("/form")));
    // The guard reads this by reference, so changing it later changes the answer without setting a
    // new guard.
    bool allow = false;
    int asked = 0;
    navigator->setPopGuard(navigator->topRoute(), std::function<bool()>([&] {
                               ++asked;
                               return allow;
                           }));
    press(button);
    // Waits for the guard to be asked before checking the depth; checked at once, the depth would
    // be 2 even if the key did nothing.
    EXPECT_TRUE(waitUntil([&] { return asked == 1; }));
    EXPECT_EQ(navigator->depth(), 2); // the page's guard said no, as for its back button

    allow = true;
    press(button);
    ASSERT_TRUE(pushed.waitDone());
    // Going back by key gives no value, unlike pop with an argument.
    EXPECT_FALSE(pushed.get().isValid());
    EXPECT_EQ(navigator->depth(), 1);
}

TEST_P(NavigatorBackKeyTest, LeavesThePageWhileADialogOrSheetIsOpen)
{
    QPushButton *button = nullptr;
    Pending<QVariant> pushed(navigator->push(pageWithButton(&button)));
    for (const bool sheet : {false, true}) {
        for (const bool focusBelow : {false, true}) {
            auto *content = new QLabel(QStringLiteral("sure?"));
            Pending<QVariant> modal(sheet ? navigator->showBottomSheet(content) : navigator->showDialog(content));
            // Sends the key to the modal's content, or to the button of the covered page as if the
            // focus had stayed there. The page must not be popped in either case.
            press(focusBelow ? static_cast<QWidget *>(button) : content);
            QCoreApplication::processEvents();
            SCOPED_TRACE(std::string(sheet ? "sheet" : "dialog") + (focusBelow ? ", focus on the page" : ""));
            EXPECT_FALSE(pushed.isDone());
            // Escape (and the Back key) close the dialog or sheet; Alt+Left leaves it open.
            const bool closes = GetParam().key != Qt::Key_Left;
            EXPECT_EQ(modal.isDone(), closes);
            EXPECT_EQ(navigator->depth(), closes ? 2 : 3);
            // Alt+Left leaves the modal open, so it is closed here to let the next round start
            // again from home and the pushed page.
            if (!closes)
                navigator->pop();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

TEST_P(NavigatorBackKeyTest, ANestedNavigatorGoesBackBeforeTheOneAroundIt)
{
    auto *inner = new Navigator;
    Pending<QVariant> tab(navigator->push(inner));
    inner->push(new QLabel(QStringLiteral("tab root")));
    // The inner navigator cannot pop its only page, so the key passes on to the outer one, which
    // pops the whole inner navigator and completes tab.
    press(inner); // the inner one is at its first page, the outer one has a page to pop
    ASSERT_TRUE(tab.waitDone());

    // A new navigator is needed because the first one was popped and is due for deletion.
    inner = new Navigator;
    Pending<QVariant> again(navigator->push(inner));
    inner->push(new QLabel(QStringLiteral("tab root")));
    QPushButton *button = nullptr;
    Pending<QVariant> detail(inner->push(pageWithButton(&button)));
    press(button);
    ASSERT_TRUE(detail.waitDone());
    // Only the inner detail page went: the inner navigator is back at its root, and the outer one
    // still holds home and the inner navigator.
    EXPECT_EQ(inner->depth(), 1);
    EXPECT_EQ(navigator->depth(), 2);
}

// Each back key runs the three tests above, with its name as the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Keys, NavigatorBackKeyTest,
                         ::testing::Values(BackKey{"Escape", Qt::Key_Escape, Qt::NoModifier},
                                           BackKey{"AltLeft", Qt::Key_Left, Qt::AltModifier},
                                           BackKey{"Back", Qt::Key_Back, Qt::NoModifier}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace nestova::test

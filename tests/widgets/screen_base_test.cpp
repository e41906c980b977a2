/*
 * Checks the screen base, which shows a placeholder, content or a failure, along with its failure
 * views and the runner that keeps an action from running twice. Loads and actions wait on latches,
 * so a test decides in which order they end and what happens in between. LatchScreen shows the
 * intended use of the base: start a load through guard(), await the answer, and show it only if
 * the screen still exists and the answer is still current. The failure views are also drawn under
 * the light and dark themes and their colours checked. The last part covers BusyAction, from
 * overlapping runs and exceptions to its screen being deleted midway and real mouse clicks.
 */
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "app/config/campus_palette.h"
#include "app/utils/failure_details.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/screen_base.h"
#include "engine/async/detached.h"
#include "engine/async/latch.h"
#include "engine/theme/theme_scope.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"
#include "tests/support/window_mouse.h"

namespace nestova::test {
namespace {

// A load that answers `text` (or throws it) when its latch is set.
QCoro::Task<QString> answerWhenSet(std::shared_ptr<Latch> latch, QString text, bool fails = false)
{
    // The latch and the text are parameters taken by value, so the coroutine keeps its own copies
    // and can resume after the caller has gone.
    co_await waitFor(*latch);
    // The failure comes after the wait, so a test can decide when a load fails just as it decides
    // when one succeeds.
    if (fails)
        throw std::runtime_error(text.toStdString());
    co_return text;
}

// The smallest screen on the base: each load awaits its own latch, then shows its text or its
// failure.
class LatchScreen : public QWidget {
public:
    LatchScreen()
    {
        base = new ScreenBase(this);
        // This is the load that the Retry button runs again.
        base->setLoader([this] { return load(); });
    }

    QCoro::Task<> load()
    {
        // The screen may be deleted while the load is waiting. This pointer then becomes null,
        // whereas `this` would dangle.
        QPointer self(this);
        auto latch = std::make_shared<Latch>();
        // The latch is added before the text is made, so numbers start at 1 while indexes start at
        // 0: the first load waits on latches[0] and answers "answer 1".
        latches.append(latch);
        const QString text = QStringLiteral("answer %1").arg(latches.size());
        // Copied when the load starts, so a test may change failNext straight afterwards without
        // affecting a load already under way.
        const bool fails = failNext;
        // guard() wraps the load so that its answer comes with a note of whether it is still
        // current, and with a failure as a value instead of an exception.
        auto pending = base->guard(answerWhenSet(latch, text, fails));
        const LoadAnswer<QString> answer = co_await std::move(pending);
        // Counted before the check below, so tests can also wait for answers that are dropped.
        // Without this there would be nothing to wait for when the screen does not change.
        if (self)
            ++self->finished;
        // The screen is tested first, because neither `base` nor anything else in it may be
        // touched once it is gone. An answer that is not current is left unshown.
        if (!self || !answer.current)
            co_return;
        if (answer.failure)
            base->showFailure(failureText(answer.failure));
        else
            base->showContent(new QLabel(*answer.value));
    }

    // Empty unless content is the state on show. A label that is still kept behind a failure or a
    // placeholder does not count as shown.
    QString shownText() const
    {
        auto *label = qobject_cast<QLabel *>(base->content());
        return label && base->state() == ScreenBase::State::content ? label->text() : QString();
    }

    // A child of the screen, which deletes it.
    ScreenBase *base;
    QList<std::shared_ptr<Latch>> latches;
    bool failNext = false;
    int finished = 0; // loads that got their answer, dropped or not
};

class ScreenBaseTest : public AppTest {};

// Walks through the states in one go: loading at the start, then content, failure, new content and
// loading again, checking at each stop that the other views are hidden.
TEST_F(ScreenBaseTest, ShowsOneOfLoadingContentAndFailureAtATime)
{
    ScreenBase base;
    QList<ScreenBase::State> changes;
    // Connected after the base is built, so the starting state is not in the list; it holds only
    // the four changes made below.
    QObject::connect(&base, &ScreenBase::stateChanged, [&](ScreenBase::State state) { changes.append(state); });
    base.show();
    EXPECT_EQ(base.state(), ScreenBase::State::loading);
    ASSERT_TRUE(base.skeleton());
    EXPECT_TRUE(base.skeleton()->isVisible());
    EXPECT_FALSE(base.failureView()->isVisible());

    base.showContent(new QLabel(QStringLiteral("first")));
    EXPECT_FALSE(base.skeleton()) << "the placeholder stops pulsing once it is gone";
    EXPECT_TRUE(base.content()->isVisible());
    EXPECT_FALSE(base.failureView()->isVisible());

    base.showFailure(QStringLiteral("Offline"));
    EXPECT_FALSE(base.content()->isVisible());
    EXPECT_TRUE(base.failureView()->isVisible());
    EXPECT_EQ(base.failureView()->messageLabel()->text(), QStringLiteral("Offline"));
    EXPECT_EQ(base.failureView()->retryButton()->text(), QStringLiteral("Retry"));

    // New content takes the place of the old, which is deleted.
    QPointer<QWidget> first = base.content();
    base.showContent(new QLabel(QStringLiteral("second")));
    // A widget removed with deleteLater() is deleted when its event is delivered. Sending those
    // events here makes that happen now, so the pointer can be checked without running an event
    // loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    EXPECT_EQ(qobject_cast<QLabel *>(base.content())->text(), QStringLiteral("second"));

    base.showLoading();
    EXPECT_TRUE(base.skeleton()->isVisible());
    EXPECT_FALSE(base.content()->isVisible());
    EXPECT_EQ(changes, (QList<ScreenBase::State>{ScreenBase::State::content, ScreenBase::State::failure,
                                                  ScreenBase::State::content, ScreenBase::State::loading}));
}

// A placeholder given a maximum width keeps to it and stands in the middle, set before it shows
// or while it does, at the top or centred from top to bottom.
TEST_F(ScreenBaseTest, APlaceholderWithAMaximumWidthIsCentredAcross)
{
    // All four combinations are tried, because the width can be set before or after the first
    // layout and the two placements may lay the placeholder out differently.
    for (const bool centred : {false, true}) {
        for (const bool whileShown : {false, true}) {
            SCOPED_TRACE(testing::Message() << "centred " << centred << ", set while shown " << whileShown);
            ScreenBase base;
            base.setSkeleton(SkeletonLayout::form, 1, centred);
            if (!whileShown)
                base.setSkeletonMaxWidth(300);
            base.resize(800, 600);
            base.show();
            if (whileShown)
                base.setSkeletonMaxWidth(300);
            // Delivers the pending layout requests, so that the positions measured below are the
            // final ones.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            // The shapes may sit inside a wrapper or be the placeholder themselves; both are
            // accepted, as only the place where they are drawn matters.
            auto *shapes = base.skeleton()->findChild<LoadingSkeleton *>();
            if (!shapes)
                shapes = qobject_cast<LoadingSkeleton *>(base.skeleton());
            ASSERT_NE(shapes, nullptr);
            EXPECT_TRUE(shapes->isVisible());
            // Mapped to the base's own coordinates, since the shapes may have parents of their own
            // in between.
            const QRect placed(shapes->mapTo(&base, QPoint(0, 0)), shapes->size());
            EXPECT_EQ(placed.width(), 300);
            // In a base 800 wide, 300 pixels in the middle start at 250 and end at 549, which puts
            // both centres at 399. One pixel of difference is allowed for rounding.
            EXPECT_LE(std::abs(placed.center().x() - base.rect().center().x()), 1);
            if (centred)
                EXPECT_GT(placed.top(), 0);
        }
    }
}

TEST_F(ScreenBaseTest, AnOlderAnswerThatLandsLastIsDropped)
{
    LatchScreen screen;
    screen.show();
    // Each load runs up to its latch before startDetached() returns, so both latches exist at once
    // and the second load is the newer one.
    startDetached(screen.load());
    startDetached(screen.load());
    ASSERT_EQ(screen.latches.size(), 2);

    // The newer load ends first and is shown. The older one then ends too, which raises the count
    // to 2 but must leave "answer 2" in place.
    screen.latches[1]->set();
    ASSERT_TRUE(waitUntil([&] { return screen.finished == 1; }));
    EXPECT_EQ(screen.shownText(), QStringLiteral("answer 2"));
    screen.latches[0]->set();
    ASSERT_TRUE(waitUntil([&] { return screen.finished == 2; }));
    EXPECT_EQ(screen.shownText(), QStringLiteral("answer 2")) << "the first load ended last and must not win";

    // A failure that ends late is dropped as well.
    screen.failNext = true;
    // This third load is set to fail, and the flag is cleared at once because the load has already
    // taken its copy. The fourth load is the one that should win.
    startDetached(screen.load());
    screen.failNext = false;
    startDetached(screen.load());
    // Released in reverse: the fourth load succeeds, then the third fails. Waiting for a count of
    // 4 makes sure that the late failure really arrived before the state is checked.
    screen.latches[3]->set();
    screen.latches[2]->set();
    ASSERT_TRUE(waitUntil([&] { return screen.finished == 4; }));
    EXPECT_EQ(screen.base->state(), ScreenBase::State::content);
    EXPECT_EQ(screen.shownText(), QStringLiteral("answer 4"));
}

TEST_F(ScreenBaseTest, RetryLoadsAgainAndShowsTheNewAnswer)
{
    LatchScreen screen;
    screen.show();
    screen.failNext = true;
    startDetached(screen.load());
    screen.latches[0]->set();
    ASSERT_TRUE(waitUntil([&] { return screen.finished == 1; }));
    ASSERT_EQ(screen.base->state(), ScreenBase::State::failure);
    // The text thrown by the load reaches the failure view as its message.
    EXPECT_EQ(screen.base->failureView()->message(), QStringLiteral("answer 1"));

    // Cleared before the click, because the load reads the flag as soon as it starts.
    screen.failNext = false;
    int retries = 0;
    // The signal and the loader are separate: a press on Retry must emit the signal once and also
    // run the load that was set.
    QObject::connect(screen.base, &ScreenBase::retryRequested, [&] { ++retries; });
    screen.base->failureView()->retryButton()->click();
    ASSERT_EQ(screen.latches.size(), 2) << "Retry runs the screen's load";
    EXPECT_EQ(retries, 1);
    screen.latches[1]->set();
    ASSERT_TRUE(waitUntil([&] { return screen.finished == 2; }));
    EXPECT_EQ(screen.shownText(), QStringLiteral("answer 2"));
}

// The guarded task must survive the deletion of its base. It still ends when the load does, but
// reports that its answer is no longer current, although the load itself succeeded.
TEST_F(ScreenBaseTest, AnAnswerForAScreenThatIsGoneIsNotCurrent)
{
    auto latch = std::make_shared<Latch>();
    auto *base = new ScreenBase;
    Pending<LoadAnswer<QString>> pending(base->guard(answerWhenSet(latch, QStringLiteral("late"))));
    delete base;
    latch->set();
    // A guard that depended on the deleted base to finish would be caught here.
    ASSERT_TRUE(pending.waitDone());
    EXPECT_FALSE(pending.get().current);
}

TEST_F(ScreenBaseTest, FailureFormsSayTheSentenceAndTheirOwnWords)
{
    // One form of the failure view with the texts it should show. The line form is the odd one: it
    // puts the sentence and "Retry" together in its button and has no separate message label.
    struct Case {
        FailureView::Form form;
        QString retryWords; // empty: the shared "Retry"
        QString buttonText;
        bool hasLabel;
    };
    const QList<Case> cases{
        {FailureView::Form::page, {}, QStringLiteral("Retry"), true},
        {FailureView::Form::box, {}, QStringLiteral("Retry"), true},
        {FailureView::Form::plain, QStringLiteral("Try again"), QStringLiteral("Try again"), true},
        {FailureView::Form::line, {}, QStringLiteral("Could not load institutions · Retry"), false},
    };
    for (const Case &c : cases) {
        ScreenBase base;
        // The form is chosen first, then its words, and the sentence last, before the base is
        // shown.
        base.setFailureForm(c.form);
        if (!c.retryWords.isEmpty())
            base.failureView()->setRetryText(c.retryWords);
        base.showFailure(QStringLiteral("Could not load institutions"));
        base.show();
        EXPECT_EQ(base.failureView()->retryButton()->text(), c.buttonText) << int(c.form);
        EXPECT_EQ(base.failureView()->messageLabel() != nullptr, c.hasLabel) << int(c.form);
        if (c.hasLabel)
            EXPECT_EQ(base.failureView()->messageLabel()->text(), QStringLiteral("Could not load institutions"));
        EXPECT_TRUE(base.failureView()->isVisible());
    }

    // Looked at under both catalogue themes: each form, and a box on the inverse surface.
    for (const char *id : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(id));
        QWidget gallery;
        gallery.setProperty("role", "page");
        auto *column = new QVBoxLayout(&gallery);
        // The page form gets a stretch of 1 and takes the spare height; the others get 0 and keep
        // to the height they need.
        for (const Case &c : cases)
            column->addWidget(new FailureView(c.form, QStringLiteral("Could not load institutions")), c.form == FailureView::Form::page);
        auto *inverse = new QWidget;
        inverse->setAutoFillBackground(true);
        QPalette palette = inverse->palette();
        // The theme's text colour serves as the background here, which gives a surface opposite to
        // the page in either theme.
        palette.setColor(QPalette::Window, QColor::fromRgba(ThemeScope::of(&gallery).bodyTextColor));
        inverse->setPalette(palette);
        auto *inverseColumn = new QVBoxLayout(inverse);
        auto *box = new FailureView(FailureView::Form::box, QStringLiteral("Your agreement could not be saved. Please press Retry."));
        box->setOnInverseSurface(true);
        inverseColumn->addWidget(box);
        column->addWidget(inverse);
        // A page on the media backdrop: its own glyph, and everything in the on-media role.
        auto *media = new QWidget;
        media->setAutoFillBackground(true);
        QPalette mediaPalette = media->palette();
        mediaPalette.setColor(QPalette::Window, QColor::fromRgba(CampusPalette::of(&gallery).mediaBackdrop()));
        media->setPalette(mediaPalette);
        auto *mediaColumn = new QVBoxLayout(media);
        auto *onMedia = new FailureView(FailureView::Form::page, QStringLiteral("Could not play this video."));
        onMedia->setIconName(QStringLiteral("videocam_off"));
        onMedia->setOnMedia(true);
        onMedia->setRetryText(QStringLiteral("Retry video"));
        mediaColumn->addWidget(onMedia);
        column->addWidget(media, 1);
        gallery.resize(640, 900);
        gallery.show();
        EXPECT_FALSE(saveScreenshot(&gallery, QStringLiteral("failure-views-") + QString::fromLatin1(id), QSize(640, 900)).isEmpty());
        // Read inside the loop, after the theme was set, since the palette belongs to the theme in
        // use.
        const QColor onMediaColor = QColor::fromRgba(CampusPalette::of(&gallery).onMedia());
        EXPECT_EQ(onMedia->messageLabel()->palette().color(QPalette::WindowText), onMediaColor) << id;
        EXPECT_EQ(onMedia->retryButton()->palette().color(QPalette::ButtonText), onMediaColor) << id;
        EXPECT_EQ(onMedia->retryButton()->text(), QStringLiteral("Retry video"));
    }
}

// Pixels of `part` as drawn within `whole` whose colour is within a few steps of `colour`.
int pixelsNear(QWidget *whole, QWidget *part, QColor colour)
{
    // The grabbed image is in device pixels, while widget positions are in logical ones. At a
    // ratio of 2, a part at (10, 5) sized 100 by 20 covers the image from (20, 10) at 200 by 40.
    const QImage image = whole->grab().toImage();
    const QRect area(part->mapTo(whole, QPoint(0, 0)) * image.devicePixelRatio(), part->size() * image.devicePixelRatio());
    int count = 0;
    // QRect's bottom() and right() are the last row and column inside the area, so both loops
    // include them.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // Scaling may round the area past the edge of the image, so each position is checked
            // before its colour is read. The tolerance of 24 also takes in slightly blended edges
            // of letters.
            if (image.valid(x, y) && nearColour(image.pixelColor(x, y), colour, 24))
                ++count;
        }
    }
    return count;
}

// On the inverse surface, with no page style sheet around it, the box's sentence and button
// take the colours that read there, and follow a change of theme.
TEST_F(ScreenBaseTest, AnInverseBoxDrawsItsOwnReadableTexts)
{
    QWidget surface;
    surface.setAutoFillBackground(true);
    auto *column = new QVBoxLayout(&surface);
    auto *box = new FailureView(FailureView::Form::box, QStringLiteral("Your agreement could not be saved. Please press Retry."));
    box->setOnInverseSurface(true);
    column->addWidget(box);
    surface.resize(480, 160);
    surface.show();
    // The same box goes through both themes without being built again, so the second round shows
    // that it follows a change of theme.
    for (const char *id : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(id));
        const ColorScheme scheme = ThemeScope::of(&surface).scheme;
        QPalette palette = surface.palette();
        // The surface's background is set by hand for each theme; the test is about the colours
        // that the box picks for itself.
        palette.setColor(QPalette::Window, QColor::fromRgba(scheme.inverseSurface));
        surface.setPalette(palette);
        // Lets the box handle the events that the new theme and palette caused before it is drawn.
        QCoreApplication::processEvents();
        const QColor text = QColor::fromRgba(scheme.inverseOnSurface);
        const QColor button = QColor::fromRgba(scheme.inversePrimary);
        // Drawn in those colours (the theme's own text colour would hardly show on this surface).
        EXPECT_GT(pixelsNear(&surface, box->messageLabel(), text), 20) << id;
        EXPECT_GT(pixelsNear(&surface, box->retryButton(), button), 5) << id;
        EXPECT_FALSE(saveScreenshot(&surface, QStringLiteral("failure-box-inverse-") + QString::fromLatin1(id), QSize(480, 160))
                         .isEmpty());
    }
}

// ---- BusyAction ----

class BusyActionTest : public AppTest {
protected:
    // The button and the runner are both children of `screen`, so deleting it deletes them as
    // well. The runner disables the controls added to it while an action runs.
    void SetUp() override
    {
        AppTest::SetUp();
        screen = std::make_unique<QWidget>();
        button = new QPushButton(QStringLiteral("Save"), screen.get());
        runner = new BusyAction(screen.get());
        runner->addControl(button);
        QObject::connect(runner, &BusyAction::runningChanged, [this](bool running) { changes.append(running); });
    }

    // The only owner here. The two plain pointers below dangle once it is reset, so a test that
    // does that must not use them afterwards.
    std::unique_ptr<QWidget> screen;
    QPushButton *button = nullptr;
    BusyAction *runner = nullptr;
    QList<bool> changes;
};

TEST_F(BusyActionTest, RunsOnceAtATimeAndClearsWhenTheActionEndsOrThrows)
{
    // Both rounds use the same runner, so the second also shows that it was left ready for use by
    // the first.
    for (const bool throws : {false, true}) {
        changes.clear();
        auto latch = std::make_shared<Latch>();
        int runs = 0;
        // Kept in a named variable because a coroutine lambda reads its captures from the lambda
        // object, which must live as long as the run does.
        auto action = [latch, throws, &runs]() -> QCoro::Task<> {
            ++runs;
            co_await waitFor(*latch);
            if (throws)
                throw std::runtime_error("refused");
        };
        Pending<bool> first(runner->run(action));
        EXPECT_TRUE(runner->isRunning());
        EXPECT_FALSE(button->isEnabled());
        Pending<bool> second(runner->run(action));
        // The refused run ends at once with false, without waiting for the latch, and does not
        // call the action.
        ASSERT_TRUE(second.waitDone());
        EXPECT_FALSE(second.get()) << "a press while it runs does nothing";
        EXPECT_EQ(runs, 1);

        latch->set();
        // waitDone() is used before get(), because get() rethrows the action's exception and the
        // runner's state is to be checked first.
        ASSERT_TRUE(first.waitDone());
        EXPECT_FALSE(runner->isRunning()) << "throws: " << throws;
        EXPECT_TRUE(button->isEnabled()) << "throws: " << throws;
        // One true and one false: the refused second run must not emit a change of its own.
        EXPECT_EQ(changes, (QList<bool>{true, false}));
        if (throws)
            EXPECT_THROW(first.get(), std::runtime_error) << "the caller hears of the failure";
        else
            EXPECT_TRUE(first.get());
    }
}

TEST_F(BusyActionTest, AnActionThrowingBeforeItsFirstWaitClearsToo)
{
    Pending<bool> run(runner->run([]() -> QCoro::Task<> {
        throw std::runtime_error("at once");
        // Not reached, but it makes the lambda a coroutine. The exception is then kept in the
        // task, where without it the call itself would throw.
        co_return;
    }));
    ASSERT_TRUE(run.waitDone());
    EXPECT_THROW(run.get(), std::runtime_error);
    EXPECT_FALSE(runner->isRunning());
    EXPECT_TRUE(button->isEnabled());
}

TEST_F(BusyActionTest, TheScreenGoingAwayMidwayLeavesNothingBehind)
{
    auto latch = std::make_shared<Latch>();
    auto outside = std::make_unique<QPushButton>(QStringLiteral("Elsewhere"));
    // This button has no parent in the screen, so it outlives the runner and would stay disabled
    // for good if the runner did not enable it when it goes.
    runner->addControl(outside.get());
    QPointer<QWidget> guarded(screen.get());
    // Empty until the action resumes, which gives the test something to wait for; the value then
    // says whether the screen was still there.
    std::optional<bool> resumedWithScreen;
    runner->start([latch, guarded, &resumedWithScreen]() -> QCoro::Task<> {
        co_await waitFor(*latch);
        resumedWithScreen = guarded != nullptr;
    });
    EXPECT_FALSE(outside->isEnabled());
    // Deletes the runner while its action is still waiting on the latch.
    screen.reset();
    EXPECT_TRUE(outside->isEnabled()) << "a control that outlives the runner is enabled again";
    latch->set(); // resumes after the runner is gone: it must not touch it
    // The action writes to a local variable through a reference, so the test must not return
    // before it has resumed.
    ASSERT_TRUE(waitUntil([&] { return resumedWithScreen.has_value(); }));
    EXPECT_FALSE(*resumedWithScreen);
}

// A card that opens on a press, with the runner's button on it.
class PressCountingCard : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // Counts the presses that get past the button. Accepting the event ends its way here, so
        // it is not passed on to a parent.
        ++presses;
        event->accept();
    }
};

TEST_F(BusyActionTest, ADoubleClickRunsAQuickActionOnceAndAPressWhileItRunsReachesNothing)
{
    PressCountingCard card;
    card.resize(300, 120);
    auto *add = new QPushButton(QStringLiteral("Add to cart"), &card);
    add->setGeometry(20, 20, 200, 40);
    runner->addControl(add);
    int runs = 0;
    auto latch = std::make_shared<Latch>();
    // Copied into the action at each click: the first runs end at once, and the later one waits
    // once this is set to true.
    bool waits = false;
    QObject::connect(add, &QPushButton::clicked, [&] {
        runner->start([&runs, latch, waits]() -> QCoro::Task<> {
            ++runs;
            if (waits)
                co_await waitFor(*latch);
        });
    });
    card.show();

    WindowMouse mouse(&card);
    // The action ends before the second click of the double-click arrives.
    mouse.doubleClick(add, add->rect().center(), [&] { ASSERT_TRUE(waitUntil([&] { return !runner->isRunning(); })); });
    // Handles whatever the double-click left in the queue, so that a late second run would be
    // counted below.
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1) << "the second click of a double-click ran it again";
    EXPECT_EQ(card.presses, 0);

    // A pause of a second keeps this click from being taken as part of the double-click before it,
    // so it must run the action.
    mouse.wait(1000);
    mouse.click(add, add->rect().center());
    EXPECT_EQ(runs, 2) << "a click of its own runs it";

    // While it runs, its disabled button lets no press through to the card under it.
    waits = true;
    mouse.wait(1000);
    mouse.click(add, add->rect().center());
    ASSERT_TRUE(runner->isRunning());
    // The button is disabled now. This press, also well apart from the last, must neither start a
    // run nor reach the card.
    mouse.wait(1000);
    mouse.click(add, add->rect().center());
    EXPECT_EQ(card.presses, 0);
    latch->set();
    ASSERT_TRUE(waitUntil([&] { return !runner->isRunning(); }));
    // One run from the double-click, one from the single click and one from the click that waited;
    // the press on the disabled button added none.
    EXPECT_EQ(runs, 3);
}

} // namespace
} // namespace nestova::test

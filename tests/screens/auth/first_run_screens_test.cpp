/*
 * Tests the intro pager and the terms page of a first run, on a fake clock that moves when a test
 * advances it. Each screen is given a callback to run when the user finishes; a counting, delayed
 * and optionally failing one shows whether the screen runs it once, blocks input meanwhile and
 * recovers afterwards. The usual path is to press, check the busy state, advance the clock by the
 * delay and check the state again. Link tests use the fixture's recording launcher instead, and
 * the last test saves pictures in both themes.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/screens/auth/campus_intro_screen.h"
#include "app/screens/auth/campus_terms_screen.h"
#include "app/utils/store_failures.h"
#include "app/widgets/app_wordmark.h"
#include "app/widgets/button_loading_indicator.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

using namespace nestova;
using namespace nestova::test;
using namespace std::chrono_literals;

namespace {

// A callback that counts its runs and completes `delay` later on the fake clock, failing with
// `failure` when one is set.
struct SlowCallback {
    // Goes up when a run starts, not when it completes, so a test can check it straight after a
    // press.
    int runs = 0;
    std::chrono::milliseconds delay{0};
    // Read after the delay, so a change made while a run is sleeping applies to that run too. Null
    // means success.
    std::exception_ptr failure;

    // The returned function holds a pointer to this object, which must therefore outlive the
    // screen and any run still sleeping. The tests declare it before the screen for that reason.
    std::function<QCoro::Task<>()> callback()
    {
        return [this]() { return run(this); };
    }
    // Static with an explicit pointer, so the pointer is copied into the coroutine's own frame. A
    // coroutine lambda would read its capture from the function object, which may be gone once the
    // screen that held it is deleted.
    static QCoro::Task<> run(SlowCallback *self)
    {
        ++self->runs;
        // With no delay the coroutine never suspends, so a run is over, failure included, by the
        // time the press returns. The screenshot test relies on this.
        if (self->delay.count() > 0)
            co_await Clock::current().sleepFor(self->delay);
        // The null check is required, since rethrowing a null exception pointer is undefined
        // behaviour.
        if (self->failure)
            std::rethrow_exception(self->failure);
    }
};

class FirstRunScreensTest : public AppTest {
protected:
    // Advances by exactly one page animation. The dots have their own duration, kDotMs, and need a
    // further advance before their widths are final.
    void turn() { clock->advance(std::chrono::milliseconds(CampusIntroScreen::kTurnMs)); }
};

} // namespace

TEST_F(FirstRunScreensTest, TheIntroTurnsItsPages)
{
    SlowCallback done;
    CampusIntroScreen intro(done.callback());
    intro.resize(420, 800);
    intro.show();
    EXPECT_EQ(intro.nextButton()->text(), "Next");
    EXPECT_EQ(intro.dotWidth(0), 24);
    EXPECT_EQ(intro.dotWidth(1), 8);

    intro.nextButton()->click();
    // Part of the way through the turn the position has already moved, while page() still names
    // the page being left. It changes to 1 when the turn is complete.
    clock->advance(32ms);
    EXPECT_EQ(intro.page(), 0); // the pager is still on its way
    EXPECT_GT(intro.position(), 0.0);
    turn();
    EXPECT_EQ(intro.page(), 1);
    EXPECT_DOUBLE_EQ(intro.position(), 1.0);
    EXPECT_EQ(intro.nextButton()->text(), "Next");
    // The current dot is 24 wide and the others 8, so after this advance the two widths have
    // changed places.
    clock->advance(std::chrono::milliseconds(CampusIntroScreen::kDotMs));
    EXPECT_EQ(intro.dotWidth(0), 8);
    EXPECT_EQ(intro.dotWidth(1), 24);

    QTest::keyClick(&intro, Qt::Key_Right);
    turn();
    EXPECT_EQ(intro.page(), 2);
    EXPECT_EQ(intro.nextButton()->text(), "Get started");
    QTest::keyClick(&intro, Qt::Key_Right); // no page after the last
    turn();
    EXPECT_EQ(intro.page(), 2);
    EXPECT_EQ(done.runs, 0);

    // Swiping back from the last page turns "Get started" back into "Next".
    const QPoint middle = intro.rect().center();
    QTest::mousePress(&intro, Qt::LeftButton, {}, middle);
    // In a window 420 wide the centre is at x 209, so the drag ends at 409, still inside. The
    // event states that the left button is held, which is how a widget tells a drag from a hover.
    QMouseEvent move(QEvent::MouseMove, QPointF(middle + QPoint(200, 0)), intro.mapToGlobal(QPointF(middle + QPoint(200, 0))),
                     Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&intro, &move);
    QTest::mouseRelease(&intro, Qt::LeftButton, {}, middle + QPoint(200, 0));
    turn();
    EXPECT_EQ(intro.page(), 1);
    EXPECT_EQ(intro.nextButton()->text(), "Next");
    EXPECT_EQ(done.runs, 0);
}

TEST_F(FirstRunScreensTest, SkipAndGetStartedFinishOnce)
{
    SlowCallback done;
    done.delay = 1s;
    {
        CampusIntroScreen intro(done.callback());
        intro.skipButton()->click();
        EXPECT_EQ(done.runs, 1);
        EXPECT_TRUE(intro.busy());
        EXPECT_FALSE(intro.skipButton()->isEnabled());
        EXPECT_FALSE(intro.nextButton()->isEnabled());
        clock->advance(1s);
        EXPECT_FALSE(intro.busy());
        EXPECT_TRUE(intro.nextButton()->isEnabled());
    }

    done.runs = 0;
    CampusIntroScreen intro(done.callback());
    intro.animateToPage(2);
    turn();
    // On the last page next() finishes instead of turning. The second call and the Return key
    // arrive before the clock moves, so the screen has to mark itself busy during the first call
    // for the count to stay at 1.
    intro.next();
    intro.next(); // a second press while the first runs
    QTest::keyClick(&intro, Qt::Key_Return);
    EXPECT_EQ(done.runs, 1);
    clock->advance(1s);
    EXPECT_EQ(done.runs, 1);

    // A screen removed while its callback runs is left alone when it completes.
    auto *gone = new CampusIntroScreen(done.callback());
    gone->skipButton()->click();
    // The callback is still asleep when the screen goes. Its run was counted at the click, so the
    // advance below is there to make the completion happen with the screen already destroyed,
    // which it must not touch.
    delete gone;
    clock->advance(1s);
    EXPECT_EQ(done.runs, 2);
}

TEST_F(FirstRunScreensTest, AFailedFinishLeavesTheIntroReadyToTryAgain)
{
    SlowCallback done;
    done.delay = 1s;
    done.failure = std::make_exception_ptr(std::runtime_error("the choice could not be stored"));
    CampusIntroScreen intro(done.callback());
    intro.skipButton()->click();
    EXPECT_TRUE(intro.busy());
    // Skip has been pressed on page 0 and the callback is pending, so the key must not start a
    // turn, even after a full turn's time has passed.
    QTest::keyClick(&intro, Qt::Key_Right); // the pages wait while it finishes
    turn();
    EXPECT_EQ(intro.page(), 0);
    // The callback throws here. The screen has to absorb the exception and clear its busy state,
    // or both buttons would stay disabled with no way to try again.
    clock->advance(1s);
    EXPECT_EQ(done.runs, 1);
    EXPECT_FALSE(intro.busy());
    EXPECT_TRUE(intro.skipButton()->isEnabled());
    EXPECT_TRUE(intro.nextButton()->isEnabled());

    // Pressing again runs it again, and this time it goes through.
    done.failure = nullptr;
    intro.skipButton()->click();
    EXPECT_EQ(done.runs, 2);
    clock->advance(1s);
    EXPECT_FALSE(intro.busy());
}

TEST_F(FirstRunScreensTest, ContinueWaitsForTheBoxAndForTheAcceptance)
{
    SlowCallback accept;
    accept.delay = 1s;
    CampusTermsScreen terms(accept.callback());
    EXPECT_FALSE(terms.continueButton()->isEnabled());
    // Called directly because a disabled button ignores clicks; this checks the guard inside
    // proceed() and not just the button's state.
    runSync(terms.proceed()); // not agreed: nothing
    EXPECT_EQ(accept.runs, 0);

    terms.agreeBox()->click();
    EXPECT_TRUE(terms.agreed());
    EXPECT_TRUE(terms.continueButton()->isEnabled());
    terms.agreeBox()->click();
    EXPECT_FALSE(terms.agreed());
    EXPECT_FALSE(terms.continueButton()->isEnabled());

    QTest::keyClick(terms.agreeBox(), Qt::Key_Space); // the keyboard ticks it too
    ASSERT_TRUE(terms.agreed());
    QTest::keyClick(&terms, Qt::Key_Return);
    EXPECT_EQ(accept.runs, 1);
    EXPECT_TRUE(terms.busy());
    EXPECT_FALSE(terms.continueButton()->isEnabled());
    EXPECT_FALSE(terms.busyMark()->isHidden());
    EXPECT_EQ(terms.busyMark()->label(), "Loading");
    EXPECT_EQ(terms.continueButton()->text(), "");
    // The acceptance is asleep on the fake clock, which does not move here, so this second call
    // has to return at once without waiting for the first.
    runSync(terms.proceed()); // while busy: nothing
    EXPECT_EQ(accept.runs, 1);
    clock->advance(1s);
    EXPECT_FALSE(terms.busy());
    EXPECT_TRUE(terms.continueButton()->isEnabled());
    EXPECT_EQ(terms.continueButton()->text(), "Continue");
    EXPECT_TRUE(terms.busyMark()->isHidden());
}

TEST_F(FirstRunScreensTest, AClickOnTheAgreementTextTicksTheBox)
{
    CampusTermsScreen terms([]() -> QCoro::Task<> { co_return; });
    terms.resize(420, 900);
    // The page is sized and shown first so that its layout gives the label a real area for the
    // mouse events below.
    terms.show();
    auto *text = terms.findChild<QLabel *>("termsAgreeTitle");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "I have read and agree to:");
    QTest::mouseClick(text, Qt::LeftButton);
    EXPECT_TRUE(terms.agreed());
    EXPECT_TRUE(terms.continueButton()->isEnabled());
    QTest::mouseClick(text, Qt::LeftButton);
    EXPECT_FALSE(terms.agreed());
    // A press that slides off the text before it is let go does nothing, as on a button.
    QTest::mousePress(text, Qt::LeftButton);
    // The release lands 20 pixels past the label's right edge. The box is unticked at this point,
    // so a release wrongly taken as a click would tick it and be caught by the next check.
    QTest::mouseRelease(text, Qt::LeftButton, {}, QPoint(text->width() + 20, 2));
    EXPECT_FALSE(terms.agreed());
    EXPECT_EQ(terms.agreeBox()->accessibleName(), "I have read and agree to:");
}

TEST_F(FirstRunScreensTest, AFailedAcceptanceSaysWhyAndRetryRunsItAgain)
{
    // Pairs what the callback throws with the sentence the page must show for it.
    struct Case {
        const char *name;
        std::exception_ptr failure;
        QString text;
    };
    const Case cases[] = {
        {"keyring", std::make_exception_ptr(StoreUnavailableException(StoreUnavailableException::Store::secure,
                                                                      kKeyringUnreachableText, "keychain-7")),
         kKeyringUnreachableText},
        {"settings", std::make_exception_ptr(preferencesUnavailable(std::runtime_error("unwritable"))),
         kPreferencesUnavailableText},
        // A failure with no sentence of its own is not shown raw.
        {"anything else", std::make_exception_ptr(std::runtime_error("org.freedesktop.DBus.Error.NoReply")),
         kAgreementNotSavedText},
    };
    // Each case makes three runs on one page: the first fails, the retry succeeds and the third
    // fails again, which gives the final count of 3. An exception pointer can be rethrown many
    // times, so one object serves both failures.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SlowCallback accept;
        accept.delay = 1s;
        accept.failure = c.failure;
        CampusTermsScreen terms(accept.callback());
        EXPECT_TRUE(terms.failureBox()->isHidden());
        terms.setAgreed(true);
        terms.continueButton()->click();
        clock->advance(1s);
        EXPECT_EQ(terms.failure(), c.text);
        EXPECT_FALSE(terms.failureBox()->isHidden());
        EXPECT_EQ(terms.failureLabel()->text(), c.text);
        EXPECT_FALSE(terms.busy());
        EXPECT_TRUE(terms.continueButton()->isEnabled());
        EXPECT_TRUE(terms.retryButton()->isEnabled());

        // "Retry" runs the acceptance again; the old sentence goes while it runs.
        accept.failure = nullptr;
        terms.retryButton()->click();
        EXPECT_EQ(accept.runs, 2);
        // The failure is optional, and an empty value means there is nothing to show. It is
        // cleared when the run starts, so the old sentence does not stand beside the busy state.
        EXPECT_EQ(terms.failure(), std::nullopt);
        EXPECT_TRUE(terms.failureBox()->isHidden());
        EXPECT_FALSE(terms.retryButton()->isEnabled());
        clock->advance(1s);
        EXPECT_EQ(terms.failure(), std::nullopt);
        EXPECT_FALSE(terms.busy());

        // Unticked, "Retry" is as disabled as "Continue".
        accept.failure = c.failure;
        terms.continueButton()->click();
        clock->advance(1s);
        ASSERT_EQ(terms.failure(), c.text);
        terms.setAgreed(false);
        EXPECT_FALSE(terms.retryButton()->isEnabled());
        EXPECT_EQ(accept.runs, 3);
    }
}

TEST_F(FirstRunScreensTest, TheTermsLinksOpenTheSitePages)
{
    // An empty callback is enough here because the test never starts the acceptance.
    CampusTermsScreen terms({});
    urls->succeed = false; // the page opens them whatever the launcher answers
    terms.termsButton()->click();
    terms.privacyButton()->click();
    // The pages are opened asynchronously, so the test waits for both requests before comparing
    // them, in the order of the clicks.
    ASSERT_TRUE(waitUntil([&] { return urls->opened.size() == 2; }));
    EXPECT_EQ(urls->opened, (QList<QUrl>{QUrl("https://nestova.app/terms/"), QUrl("https://nestova.app/privacy/")}));
    QStringList texts;
    for (const QLabel *label : terms.findChildren<QLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("Questions? support@nestova.app"));
    EXPECT_TRUE(texts.contains("Welcome to Nestova"));
    EXPECT_TRUE(texts.contains("Everything student life, in one place."));
    EXPECT_TRUE(texts.contains("Your information matters"));
}

// When no browser opens a terms link the page says so instead of doing nothing; a link that
// opens says nothing.
TEST_F(FirstRunScreensTest, ATermsLinkThatNothingOpensSaysSo)
{
    struct Case {
        const char *name;
        bool succeed;
        QString failWith;
        QStringList shown;
    };
    const Case cases[] = {
        {"opened", true, {}, {}},
        {"no browser", false, {}, {"No app could open this link."}},
        {"the launcher failed", false, "NO_LAUNCHER", {"Could not open this link. Please try again."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Navigator navigator;
        navigator.resize(900, 700);
        auto *terms = new CampusTermsScreen({});
        // Held and not waited on, because the page stays up until the case ends. It is declared
        // after the navigator and so is destroyed before it.
        Pending<QVariant> pushed(navigator.push(terms, "CampusTermsScreen"));
        navigator.show();
        QStringList shown;
        // Connected before the link is opened, since a message emitted earlier would not be
        // recorded.
        QObject::connect(navigator.snackBars(), &SnackBarHost::shown, &navigator, [&](const QString &text) { shown << text; });
        // The launcher belongs to the fixture and is shared by the three cases, so its record is
        // cleared for the comparison with a single address to hold.
        urls->opened.clear();
        urls->succeed = c.succeed;
        urls->failWith = c.failWith;
        Pending<void> opening(terms->openTerms());
        ASSERT_TRUE(opening.waitDone());
        EXPECT_EQ(urls->opened, QList<QUrl>{QUrl("https://nestova.app/terms/")});
        EXPECT_EQ(shown, c.shown);
    }
}

TEST_F(FirstRunScreensTest, Screenshots)
{
    for (const QString theme : {"light", "dark"}) {
        useCatalogueTheme(theme);
        CampusIntroScreen intro({});
        saveScreenshot(&intro, "campus-intro-" + theme, QSize(420, 820));
        intro.animateToPage(2);
        // The turn and then the dots are run to their end, so the picture shows the last page at
        // rest and not a frame of the animation.
        turn();
        clock->advance(std::chrono::milliseconds(CampusIntroScreen::kDotMs));
        saveScreenshot(&intro, "campus-intro-last-" + theme, QSize(420, 820));
        CampusTermsScreen terms({});
        terms.setAgreed(true);
        saveScreenshot(&terms, "campus-terms-" + theme, QSize(420, 900));
        // No delay is set, so the failure is already on the page when the click returns and the
        // clock need not be advanced before the picture.
        SlowCallback failing;
        failing.failure = std::make_exception_ptr(
            StoreUnavailableException(StoreUnavailableException::Store::secure, kKeyringUnreachableText, "keychain-7"));
        CampusTermsScreen failed(failing.callback());
        failed.setAgreed(true);
        failed.continueButton()->click();
        ASSERT_NE(failed.failure(), std::nullopt);
        saveScreenshot(&failed, "campus-terms-keyring-failure-" + theme, QSize(420, 1000));
        AppWordmark wordmark(40);
        EXPECT_EQ(wordmark.accessibleName(), "Nestova");
        saveScreenshot(&wordmark, "app-wordmark-" + theme, wordmark.sizeHint());
    }
}

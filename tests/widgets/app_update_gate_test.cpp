/*
 * Runs the update gate against a fake backend that serves a version manifest, with the installed
 * build fixed at 58 and a clock the tests move by hand. A test sets the reply first, then creates
 * the gate, which starts a check by itself; later checks come from pausing and resuming the shared
 * app lifecycle. What the gate decided is read from the update it shows and from the stored prompt
 * mark, a build number and a time joined by a bar.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>

#include "app/config/deployment_settings.h"
#include "app/services/utility/app_update_service.h"
#include "app/widgets/app_update_dialog.h"
#include "app/widgets/app_update_gate.h"
#include "engine/app_lifecycle.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

using namespace nestova;
using namespace nestova::test;
using namespace std::chrono_literals;

namespace {

// The version name is derived from the build in the same way as the installed pair, 58 and 1.0.56:
// build 60 gives 1.0.58.
QJsonObject manifest(qint64 versionCode, bool force, const QString &storeUrl = {})
{
    QJsonObject windows{{"versionCode", versionCode},
                        {"version", QString("1.0.%1").arg(versionCode - 2)},
                        {"downloadUrl", "https://nestova.app/download/setup.exe"},
                        {"releaseNotes", "Faster start-up and clearer stay photos."},
                        {"forceUpdate", force}};
    // Without a store link the key is left out altogether, and the dialog then offers the download
    // as its single link.
    if (!storeUrl.isEmpty())
        windows.insert("storeUrl", storeUrl);
    return QJsonObject{{"windows", windows}};
}

// Replaces the manifest address, the update service and the lifecycle state, which the gate finds
// through shared objects and not through its constructor.
class AppUpdateGateTest : public BackendTest {
protected:
    void SetUp() override
    {
        // Has to come first: the backend and the instance registry used below are ready after it.
        BackendTest::SetUp();
        // Works on a copy of the current settings, so everything but the manifest address stays as
        // the base fixture left it.
        DeploymentSettings settings = DeploymentSettings::current();
        settings.updateManifestUrl = backend->apiRoot() + "/apk/version.json";
        DeploymentSettings::override(settings);
        auto service = std::make_shared<AppUpdateService>();
        // Fixes the installed build at 58, whatever the test program's own version is. An offer of
        // 60 is therefore newer and one of 58 is not.
        service->setPackageInfoLoader([]() -> QCoro::Task<PackageInfo> { co_return PackageInfo{"Nestova", "nestova", "1.0.56", "58"}; });
        instances->set(service);
        AppLifecycle::shared().setState(AppLifecycle::State::Resumed);
    }

    void TearDown() override
    {
        // The gate goes first and its deferred deletions are delivered next, while the backend and
        // services of the base fixture still exist.
        gate.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AppLifecycle::shared().setState(AppLifecycle::State::Resumed);
        BackendTest::TearDown();
    }

    // Sets the reply for checks that start from now on, so it belongs before makeGate() or
    // resume(). A later call takes the place of an earlier one.
    void offer(qint64 versionCode, bool force, const QString &storeUrl = {})
    {
        backend->on("GET", "/apk/version.json", FakeReply::json(manifest(versionCode, force, storeUrl)));
    }

    // A page with a button, under a gate; returns once the first check is over.
    void makeGate()
    {
        auto *page = new QWidget;
        pageButton = new QPushButton("Page action", page);
        QObject::connect(pageButton, &QPushButton::clicked, [this] { ++pageClicks; });
        gate = std::make_unique<AppUpdateGate>(page);
        gate->resize(800, 600);
        gate->show();
        // Gives the page the focus before the check has ended, so a test can see a forced update
        // take it away.
        pageButton->setFocus();
        settle();
    }

    // Returns once no check is running. A timeout is recorded as a failure but leaves just this
    // helper; the calling test goes on.
    void settle() { ASSERT_TRUE(waitUntil([&] { return !gate->isChecking(); })); }

    // Passes through Paused so that Resumed is a real change of state, then waits for the check
    // which that starts.
    void resume()
    {
        AppLifecycle::shared().setState(AppLifecycle::State::Paused);
        AppLifecycle::shared().setState(AppLifecycle::State::Resumed);
        settle();
    }

    std::unique_ptr<AppUpdateGate> gate;
    // A child of the page under the gate, so it must not be used after the gate is reset. It stays
    // null in tests that create the gate without makeGate().
    QPushButton *pageButton = nullptr;
    int pageClicks = 0;
};

} // namespace

TEST_F(AppUpdateGateTest, AnOptionalUpdateIsShownOnceADay)
{
    offer(60, false);
    makeGate();
    ASSERT_TRUE(gate->shownUpdate());
    EXPECT_EQ(gate->shownUpdate()->versionCode, 60);
    EXPECT_EQ(prefs->text("campusLastUpdatePrompt.windows"), "60|2026-01-01T00:00:00.000Z");
    ASSERT_NE(gate->dialog()->laterButton(), nullptr);
    gate->dialog()->laterButton()->click();
    EXPECT_FALSE(gate->shownUpdate());

    // With the mark set at midnight, 23 hours are too few; the further hour below makes exactly
    // 24, and at that point the update is shown again.
    clock->advance(23h);
    resume();
    EXPECT_FALSE(gate->shownUpdate());

    clock->advance(1h);
    resume();
    ASSERT_TRUE(gate->shownUpdate());
    EXPECT_EQ(prefs->text("campusLastUpdatePrompt.windows"), "60|2026-01-02T00:00:00.000Z");

    // The barrier puts it off too, and writes nothing.
    QTest::mouseClick(gate->barrier(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(gate->shownUpdate());
    EXPECT_EQ(prefs->text("campusLastUpdatePrompt.windows"), "60|2026-01-02T00:00:00.000Z");
}

TEST_F(AppUpdateGateTest, AShownUpdateStaysWithoutAskingThePromptMemory)
{
    offer(60, false);
    makeGate();
    ASSERT_TRUE(gate->shownUpdate());
    // A memory that would say "not now" is neither read nor written for the update shown now.
    prefs->setValue("campusLastUpdatePrompt.windows", "60|2026-01-01T00:00:00.000Z");
    // The mark is now one hour old, well within the day during which a dismissed update would be
    // held back.
    clock->advance(1h);
    resume();
    ASSERT_TRUE(gate->shownUpdate());
    EXPECT_EQ(prefs->text("campusLastUpdatePrompt.windows"), "60|2026-01-01T00:00:00.000Z");

    // A higher build is shown at once.
    offer(61, false);
    // The mark for build 60 is still fresh, so showing 61 proves that the wait applies to the
    // marked build and not to updates in general.
    resume();
    ASSERT_TRUE(gate->shownUpdate());
    EXPECT_EQ(gate->shownUpdate()->versionCode, 61);
    EXPECT_EQ(gate->dialog()->info().versionCode, 61);

    // Offline: what is shown stays.
    backend->on("GET", "/apk/version.json", FakeReply::drop());
    resume();
    ASSERT_TRUE(gate->shownUpdate());

    // Once nothing newer is offered (the update was installed), the dialog goes.
    offer(58, false);
    // Build 58 is the installed one, so the manifest offers nothing newer.
    resume();
    EXPECT_FALSE(gate->shownUpdate());
    EXPECT_FALSE(gate->barrier()->isVisible());
}

TEST_F(AppUpdateGateTest, AForcedUpdateBlocksThePageBelow)
{
    offer(60, true);
    makeGate();
    ASSERT_TRUE(gate->shownUpdate());
    // Kept to compare with the gate's dialog later: the same pointer shows that it was neither
    // closed nor replaced.
    AppUpdateDialog *dialog = gate->dialog();
    EXPECT_EQ(dialog->laterButton(), nullptr);
    EXPECT_TRUE(prefs->values.isEmpty()); // never marked

    // Neither the barrier nor a back action closes it.
    QTest::mouseClick(gate->barrier(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::keyClick(dialog, Qt::Key_Escape);
    // Escape is tried on the button as well, because a key press starts at the focused widget and
    // travels up from there.
    QTest::keyClick(dialog->primaryButton(), Qt::Key_Escape);
    EXPECT_TRUE(gate->shownUpdate());
    EXPECT_EQ(gate->dialog(), dialog);

    // The page takes no pointer input, no keys and no focus.
    EXPECT_FALSE(pageButton->hasFocus());
    pageButton->setFocus();
    EXPECT_FALSE(pageButton->hasFocus());
    QTest::mouseClick(pageButton, Qt::LeftButton);
    QTest::keyClick(pageButton, Qt::Key_Space);
    EXPECT_EQ(pageClicks, 0);
    // childAt() finds the topmost widget at a point, which is where a real click would land. This
    // covers the route that a click sent directly to the button does not take.
    EXPECT_EQ(gate->childAt(pageButton->mapTo(gate.get(), pageButton->rect().center())), gate->barrier());

    // Nor does assistive technology reach it.
    QAccessibleInterface *gateInterface = QAccessible::queryAccessibleInterface(gate.get());
    ASSERT_NE(gateInterface, nullptr);
    QList<QObject *> reachable;
    for (int i = 0; i < gateInterface->childCount(); ++i)
        reachable << gateInterface->child(i)->object();
    EXPECT_EQ(reachable, (QList<QObject *>{gate->barrier(), dialog}));
    // An index of -1 means the page is no child of the gate for assistive technology, even when
    // asked for by its own interface.
    EXPECT_EQ(gateInterface->indexOfChild(QAccessible::queryAccessibleInterface(gate->child())), -1);

    // Shown again at every resume, never marked.
    resume();
    EXPECT_TRUE(gate->shownUpdate());
    EXPECT_TRUE(prefs->values.isEmpty());

    saveScreenshot(gate.get(), "app-update-gate-forced", QSize(800, 600));
}

TEST_F(AppUpdateGateTest, ThePageComesBackWhenTheUpdateIsPutOff)
{
    offer(60, false);
    makeGate();
    ASSERT_TRUE(gate->shownUpdate());
    QTest::keyClick(gate->dialog(), Qt::Key_Escape); // a back action puts an optional update off
    EXPECT_FALSE(gate->shownUpdate());
    QTest::mouseClick(pageButton, Qt::LeftButton);
    EXPECT_EQ(pageClicks, 1);
    QAccessibleInterface *gateInterface = QAccessible::queryAccessibleInterface(gate.get());
    // The barrier and the dialog have left the accessible tree and the page is back as its single
    // child.
    ASSERT_EQ(gateInterface->childCount(), 1);
    EXPECT_EQ(gateInterface->child(0)->object(), gate->child());
}

TEST_F(AppUpdateGateTest, OneCheckRunsAtATime)
{
    // The reply is held back, so the first check cannot finish. For that reason the gate is built
    // by hand here: makeGate() and resume() would wait for its end.
    backend->on("GET", "/apk/version.json", FakeReply::json(manifest(60, false)).held());
    auto *page = new QWidget;
    gate = std::make_unique<AppUpdateGate>(page);
    ASSERT_TRUE(backend->waitForRequests(1));
    EXPECT_TRUE(gate->isChecking());
    AppLifecycle::shared().setState(AppLifecycle::State::Paused);
    AppLifecycle::shared().setState(AppLifecycle::State::Resumed);
    // Has to return while the first check is still open; if it joined or repeated the request,
    // runSync would wait for a reply that is released further down.
    runSync(gate->check());
    EXPECT_EQ(backend->count("GET", "/apk/version.json"), 1);
    backend->releaseAll();
    settle();
    EXPECT_TRUE(gate->shownUpdate());
}

TEST_F(AppUpdateGateTest, ACheckThatEndsAfterTheGateChangesNothing)
{
    backend->on("GET", "/apk/version.json", FakeReply::json(manifest(60, false)).held());
    gate = std::make_unique<AppUpdateGate>(new QWidget);
    ASSERT_TRUE(backend->waitForRequests(1));
    // Destroys the gate between request and reply, so the check resumes with no gate left to show
    // anything.
    gate.reset();
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 0; }));
    // Gives the rest of the check a turn to run before the preferences are examined; without it
    // they could be empty merely because nothing had happened yet.
    QCoreApplication::processEvents();
    EXPECT_TRUE(prefs->values.isEmpty()); // not marked: it was never shown
}

TEST_F(AppUpdateGateTest, TheDialogOpensTheStoreOrTheInstaller)
{
    offer(60, false, "https://apps.example/nestova");
    makeGate();
    AppUpdateDialog *dialog = gate->dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->primaryButton()->text(), "Microsoft Store");
    ASSERT_NE(dialog->installerButton(), nullptr);
    EXPECT_EQ(dialog->installerButton()->text(), "Download Windows installer");
    dialog->primaryButton()->click();
    dialog->installerButton()->click();
    // The links are opened asynchronously, so the test waits for both; the list then also proves
    // their order.
    ASSERT_TRUE(waitUntil([&] { return urls->opened.size() == 2; }));
    EXPECT_EQ(urls->opened, (QList<QUrl>{QUrl("https://apps.example/nestova"), QUrl("https://nestova.app/download/setup.exe")}));
    saveScreenshot(gate.get(), "app-update-dialog-store", QSize(800, 600));

    // A dialog built straight from a parsed manifest, with no store link and no callback for
    // putting it off: the primary button becomes the download and the other two are absent.
    AppUpdateDialog plain(*AppUpdateInfo::parse(manifest(60, true)));
    EXPECT_EQ(plain.primaryButton()->text(), "Download update");
    EXPECT_EQ(plain.installerButton(), nullptr);
    EXPECT_EQ(plain.laterButton(), nullptr);
}

TEST_F(AppUpdateGateTest, ALinkThatDoesNotOpenLeavesAnErrorThatStays)
{
    AppUpdateDialog dialog(*AppUpdateInfo::parse(manifest(60, false)), [] {});
    EXPECT_EQ(dialog.linkError(), std::nullopt);
    // The opener now reports failure, the first of two ways to fail; the second, further down, is
    // an error raised by the opener. Both must end in the same message.
    urls->succeed = false;
    runSync(dialog.open("https://nestova.app/download/setup.exe"));
    EXPECT_EQ(dialog.linkError(), "Could not open the update link. Please try again.");

    urls->succeed = true;
    // This attempt succeeds, yet the message from the earlier one is expected to remain.
    runSync(dialog.open("https://nestova.app/download/setup.exe"));
    EXPECT_EQ(dialog.linkError(), "Could not open the update link. Please try again.");

    // A fresh dialog, since the first one still holds its message and could not show that this
    // failure sets one.
    AppUpdateDialog raising(*AppUpdateInfo::parse(manifest(60, false)));
    urls->failWith = "no-handler";
    runSync(raising.open("https://nestova.app/download/setup.exe"));
    EXPECT_EQ(raising.linkError(), "Could not open the update link. Please try again.");
}

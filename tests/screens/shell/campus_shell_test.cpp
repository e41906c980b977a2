/*
 * Drives the campus shell through its tabs, layouts, themes and live services, against a fake
 * backend, fake sockets and a temporary storage folder. The fixture makes shells, keeps them in
 * order of making and takes them down once their inboxes have loaded. Most tests put a recorder in
 * place of the live services and compare its log, where the order of entries is the order of the
 * shell's calls; the rest let the real services run against the fakes. A recorder has to be
 * installed before the shell that is to use it is made, and everything shared is reset around each
 * test.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cstdint>
#include <set>

#include "engine/async/detached.h"
#include "app/config/campus_palette.h"
#include "app/providers/pending_applications.h"
#include "app/screens/marketplace/marketplace_screen.h"
#include "app/screens/chat/messages_screen.h"
#include "app/screens/shell/campus_shell.h"
#include "app/screens/shell/shell_live_services.h"
#include "app/screens/user/profile_screen.h"
#include "app/widgets/pending_stays_icon.h"
#include "engine/theme/theme_scope.h"
#include "engine/ticker_mode.h"
#include "app/services/data/account_dm_store.h"
#include "app/services/data/background_task_service.h"
#include "app/services/data/dm_store.h"
#include "app/services/data/unified_sync_service.h"
#include "app/services/communication/social_live.h"
#include "app/storage/storage_location.h"
#include "tests/support/fake_social_routes.h"
#include "tests/support/live_test.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

using namespace nestova;
using namespace nestova::test;
using namespace std::chrono_literals;

namespace {

// The backend's /auth/me reply and the recorder's lookup both give this id, so a test can expect
// the same user whether the live services are real or recorded.
const QString kShellUserId = QStringLiteral("6b1f3c2a-0d4e-4f5a-9b8c-7d6e5f4a3b2c");

// Services that only record what the shell asks of them, failing or hanging where told.
class RecordingServices : public ShellLiveServices {
public:
    // The co_return makes this a coroutine, so the throw does not leave the call itself: it is
    // kept in the task and comes out where the shell awaits it. The entry is logged first, so a
    // failed lookup still shows in the log.
    QCoro::Task<QString> lookUpUserId() override
    {
        log.append("lookUp");
        if (lookUpFails)
            throw std::runtime_error("no user");
        co_return kShellUserId;
    }
    QCoro::Task<> initializeOutbox(QString userId) override
    {
        log.append("initialize " + userId);
        if (initializeFails)
            throw std::runtime_error("outbox locked");
        co_return;
    }
    void triggerSync() override { log.append("triggerSync"); }
    void startSocket() override { log.append("startSocket"); }
    QCoro::Task<> stopSocket() override
    {
        log.append("stopSocket");
        if (stopSocketFails)
            throw std::runtime_error("socket would not close");
        co_return;
    }
    QCoro::Task<> stopSync() override
    {
        log.append("stopSync");
        // The wait is on the current Clock, not on real time, so a test gets past a hanging stop
        // by advancing the clock. The log entry is already written by then, which is why a stop
        // that hangs still counts as asked for.
        if (stopSyncHangs)
            co_await Clock::current().sleepFor(1h);
    }

    QStringList log;
    bool lookUpFails = false;
    bool initializeFails = false;
    bool stopSocketFails = false;
    bool stopSyncHangs = false;
};

// Pixels of the pending applications badge's red in `destination` as it is drawn.
int badgePixels(QWidget *destination)
{
    // The mask drops the alpha byte before comparing, so 0xFF102030 and 0x00102030 count as the
    // same colour. Antialiased edge pixels are blends and do not match, so the result is somewhat
    // below the badge's full area. The red comes from a default CampusPalette, not from the theme
    // in force.
    const QImage image = destination->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += (image.pixel(x, y) & 0xFFFFFF) == (CampusPalette().countBadge() & 0xFFFFFF);
    return count;
}

// Holds the shells a test makes and the state they share. The base class's SetUp has to run first,
// since the routes below are registered on its backend, and its TearDown last, once nothing of
// this test still runs.
class CampusShellTest : public LiveTest {
protected:
    void SetUp() override
    {
        LiveTest::SetUp();
        ASSERT_TRUE(storage.isValid());
        // The override comes before the stores are reset, so a store opened from here on finds the
        // temporary folder. If the folder could not be made, the assertion above ends SetUp, and
        // googletest skips the test body but still runs TearDown.
        StorageLocation::setOverride(storage.path());
        DmStore::resetShared();
        AccountDmStore::resetInstances();
        PendingApplications::resetSharedForTesting();
        // The default count is 2. Tests that wait for a count register a route giving 3 over it,
        // so that the value they see can't be this one.
        backend->on("GET", "/accommodation/applications/pending-count", FakeReply::json(QJsonObject{{"count", 2}}));
        backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", kShellUserId}}}}));
    }

    void TearDown() override
    {
        dropShells();
        // Objects given to deleteLater() are not deleted by a plain processEvents() outside an
        // event loop, so their deletion is forced here, before the services they may use are
        // drained and reset.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A shell's start (the user looked up, the outbox opened) and the stop it queued as it
        // went run on after it; they end within the test, or their writes to the account's vault
        // reach the next test's secure store.
        if (auto services = AppInstances::current().find<ShellLiveServices>())
            runSync(services->order.drained());
        // The stops come before the resets below: a sync or socket still running could otherwise
        // use a store that has been reset, or open one after the storage override is gone.
        runSync(SocialLive::shared().stop());
        if (auto background = AppInstances::current().find<BackgroundTaskService>())
            runSync(background->sync()->stopSync());
        PendingApplications::resetSharedForTesting();
        AccountDmStore::resetInstances();
        DmStore::resetShared();
        StorageLocation::clearOverride();
        LiveTest::TearDown();
    }

    // Call this before makeShell(), as a shell takes its services when it is made. Assign the
    // result to `recorded` too, or log() keeps writing to the fallback list and "signedOut" is
    // missing from the recorder's log.
    std::shared_ptr<RecordingServices> recordServices()
    {
        auto services = std::make_shared<RecordingServices>();
        ShellLiveServices::setForTesting(services);
        return services;
    }

    // The returned reference holds until dropShells() or shells.clear() takes the shell; adding
    // further shells does not move it, since the vector holds pointers. The default width of 1200
    // gives the wide layout.
    CampusShell &makeShell(int width = 1200)
    {
        shells.push_back(std::make_unique<CampusShell>(
            QStringLiteral("Ada"), QStringLiteral("ada@uni.example"), [this]() -> QCoro::Task<> {
                // Stands for the app's own sign-out step: the entry marks when the shell reached
                // it, and emptying the secure store lets a test see that the session was cleared.
                log().append("signedOut");
                secure->values.clear();
                co_return;
            }));
        CampusShell &shell = *shells.back();
        shell.resize(width, 700);
        return shell;
    }

    // The Connect tab's inbox opens the account's store as soon as a shell is made and writes
    // to it as it loads; a load runs on after its screen goes. Each shell's load ends before the
    // shell goes, so that no transaction of this test commits after it: its counter would land
    // in the next test's secure store, beside a database file that lacks its row.
    void settleInboxes(std::size_t count = SIZE_MAX)
    {
        // Cuts the default SIZE_MAX down to the number of shells. With two shells, a count of 1
        // settles the older one alone. A load that does not end in time fails the test but does
        // not stop the loop, so the other inboxes are still waited for.
        count = std::min(count, shells.size());
        for (std::size_t k = 0; k < count; ++k)
            for (MessagesScreen *inbox : shells[k]->findChildren<MessagesScreen *>())
                EXPECT_TRUE(waitUntil([inbox] { return !inbox->loadBusy(); }));
    }
    // Takes down the first `count` shells (all by default) once their inboxes have loaded.
    void dropShells(std::size_t count = SIZE_MAX)
    {
        settleInboxes(count);
        // The minimum is taken before the cast: SIZE_MAX turned straight into a ptrdiff_t would be
        // -1 and give an end before begin().
        shells.erase(shells.begin(), shells.begin() + std::ptrdiff_t(std::min(count, shells.size())));
    }

    // Looked up at each call, so a sign-out callback writes to the recorder of the current case.
    // The fallback keeps the callback usable in tests that run the real services.
    QStringList &log() { return recorded ? recorded->log : fallbackLog; }

    QTemporaryDir storage;
    std::vector<std::unique_ptr<CampusShell>> shells;
    std::shared_ptr<RecordingServices> recorded;
    QStringList fallbackLog;
};

} // namespace

TEST_F(CampusShellTest, TheRailShowsFrom980PixelsAndResizingKeepsTheTab)
{
    recorded = recordServices();
    struct Case {
        int width;
        bool wide;
    };
    // 980 and 979 lie on either side of the limit, which pins it to the pixel; 1280 and 800 are
    // ordinary sizes well inside each layout.
    for (const Case c : {Case{980, true}, Case{979, false}, Case{1280, true}, Case{800, false}}) {
        CampusShell &shell = makeShell(c.width);
        shell.show();
        EXPECT_EQ(shell.isWideLayout(), c.wide) << c.width;
        EXPECT_EQ(shell.rail()->isVisible(), c.wide) << c.width;
        EXPECT_EQ(shell.bottomBar()->isVisible(), !c.wide) << c.width;
        dropShells();
    }

    CampusShell &shell = makeShell(1200);
    shell.show();
    QTest::mouseClick(shell.rail()->destination(CampusShell::market), Qt::LeftButton);
    EXPECT_EQ(shell.tab(), CampusShell::market);
    // One pixel under the limit swaps the rail for the bar. The tab chosen on the rail must be the
    // one the bar shows as selected, and further down a tab chosen on the bar must come back on
    // the rail.
    shell.resize(979, 700);
    EXPECT_FALSE(shell.rail()->isVisible());
    EXPECT_TRUE(shell.bottomBar()->isVisible());
    EXPECT_EQ(shell.tab(), CampusShell::market);
    EXPECT_EQ(shell.bottomBar()->selected(), CampusShell::market);
    QTest::mouseClick(shell.bottomBar()->destination(CampusShell::freelance), Qt::LeftButton);
    EXPECT_EQ(shell.tab(), CampusShell::freelance);
    shell.resize(980, 700);
    EXPECT_TRUE(shell.rail()->isVisible());
    EXPECT_EQ(shell.rail()->selected(), CampusShell::freelance);
    EXPECT_EQ(shell.pages()->currentWidget(), shell.page(CampusShell::freelance));
}

TEST_F(CampusShellTest, TheBarsIconsCarryTheirTabsNameAsTooltipAndAccessibleName)
{
    // The bar is tested alone, without a shell, so no services or pages are needed. The expected
    // names are listed in tab order, because the loop uses the tab's index for both the
    // destination and its name.
    CampusBottomNavigation bar(CampusShell::home, [](int) {});
    bar.resize(420, CampusBottomNavigation::kHeight);
    bar.show();
    const QStringList names = {QStringLiteral("Home"),   QStringLiteral("Stays"),     QStringLiteral("Connect"),
                               QStringLiteral("Market"), QStringLiteral("Freelance"), QStringLiteral("Profile")};
    for (int i = 0; i < CampusShell::kTabCount; ++i) {
        QWidget *destination = bar.destination(i);
        EXPECT_EQ(destination->toolTip(), names[i]);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(destination);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), names[i]);
        // The pointer over the icon (a badge included) is over the button that has the tooltip.
        const QWidget *icon = bar.findChild<QWidget *>(QStringLiteral("destinationIcon%1").arg(i));
        ASSERT_NE(icon, nullptr);
        // childAt() gives the deepest child at a point but passes over widgets that are
        // transparent for mouse events. Getting the button instead of the icon drawn in it
        // therefore shows that the icon lets the pointer through.
        const QPoint centre = icon->mapTo(&bar, icon->rect().center());
        EXPECT_EQ(bar.childAt(centre), destination) << names[i].toStdString();
    }
}

TEST_F(CampusShellTest, TheRailsIconsAndLabelsLineUpWhateverBadgeAnIconCarries)
{
    recorded = recordServices();
    CampusShell &shell = makeShell(1280);
    shell.show();
    QCoreApplication::processEvents();
    CampusNavigationRail *rail = shell.rail();
    // Each set gathers the distinct x positions over all rows, so a size of 1 means that every row
    // agrees. On failure the message shows the leftmost and rightmost values.
    std::set<int> labelLefts, iconCentres;
    for (int i = 0; i < CampusShell::kTabCount; ++i) {
        QWidget *row = rail->destination(i);
        QLabel *label = nullptr;
        // The label is found by its text, since a row may hold other labels as well, such as an
        // icon.
        for (QLabel *candidate : row->findChildren<QLabel *>())
            if (candidate->text() == CampusShell::tabLabel(i))
                label = candidate;
        ASSERT_NE(label, nullptr) << i;
        auto *icon = row->findChild<QWidget *>(QStringLiteral("destinationIcon%1").arg(i));
        ASSERT_NE(icon, nullptr) << i;
        labelLefts.insert(label->mapTo(rail, QPoint(0, 0)).x());
        // Centres are compared, not left edges, because icon widths differ: an icon 24 wide at x
        // 20 and one 40 wide at x 12 both have their centre at 32.
        iconCentres.insert(icon->mapTo(rail, QPoint(icon->width() / 2, 0)).x());
    }
    // Stays (with the pending count) and Connect (with the unread count) are wider icons.
    EXPECT_EQ(labelLefts.size(), 1u) << *labelLefts.begin() << ".." << *labelLefts.rbegin();
    EXPECT_EQ(iconCentres.size(), 1u) << *iconCentres.begin() << ".." << *iconCentres.rbegin();
}

TEST_F(CampusShellTest, AThemeChangeRecoloursTheRailAndTheBar)
{
    recorded = recordServices();
    useCatalogueTheme(QStringLiteral("light"));
    CampusShell &shell = makeShell(1280);
    shell.show();
    const QColor lightMuted = QColor::fromRgba(CampusPalette::of(&shell).muted());
    useCatalogueTheme(QStringLiteral("dark"));
    QCoreApplication::processEvents();
    const QColor darkMuted = QColor::fromRgba(CampusPalette::of(&shell).muted());
    // If both themes had the same muted colour, the checks below would pass without any
    // recolouring, so the test stops here in that case.
    ASSERT_NE(lightMuted, darkMuted);
    // An unselected row's label and icon, and an unselected icon of the (hidden) bottom bar.
    QLabel *label = nullptr;
    for (QLabel *candidate : shell.rail()->destination(CampusShell::market)->findChildren<QLabel *>())
        if (candidate->text() == CampusShell::tabLabel(CampusShell::market))
            label = candidate;
    ASSERT_NE(label, nullptr);
    // The numbers in the object names are tab indexes: 3 is Market and 4 is Freelance. Neither has
    // been selected, so both should have the muted colour.
    const QList<QWidget *> unselected{label, shell.rail()->findChild<QLabel *>("destinationIcon3"),
                                      shell.bottomBar()->findChild<QLabel *>("destinationIcon4")};
    for (QWidget *widget : unselected) {
        ASSERT_NE(widget, nullptr);
        // A widget that has not been shown, like those of the hidden bar, may not be polished yet,
        // and its palette could still lack what the style or style sheet sets.
        widget->ensurePolished();
        EXPECT_EQ(widget->palette().color(QPalette::WindowText), darkMuted) << widget->objectName().toStdString();
    }
    useCatalogueTheme(QStringLiteral("light"));
}

TEST_F(CampusShellTest, OnlyTheSelectedPageRunsAnimationsAndHeroes)
{
    recorded = recordServices();
    CampusShell &shell = makeShell(1280);
    shell.show();
    shell.selectTab(CampusShell::market);
    // These three pages exist at this point: Home and Connect are built with the shell, and Market
    // by the selection above.
    for (const int i : {CampusShell::home, CampusShell::connect, CampusShell::market}) {
        EXPECT_EQ(TickerMode::tickersEnabled(shell.page(i)), i == CampusShell::market) << i;
        EXPECT_EQ(TickerMode::heroesEnabled(shell.page(i)), i == CampusShell::market) << i;
    }
    shell.selectTab(CampusShell::home);
    EXPECT_TRUE(TickerMode::tickersEnabled(shell.page(CampusShell::home)));
    EXPECT_FALSE(TickerMode::tickersEnabled(shell.page(CampusShell::market)));
    // A page built on its first selection starts switched on; the others stay off.
    shell.selectTab(CampusShell::freelance);
    EXPECT_TRUE(TickerMode::tickersEnabled(shell.page(CampusShell::freelance)));
    EXPECT_FALSE(TickerMode::tickersEnabled(shell.page(CampusShell::home)));
}

TEST_F(CampusShellTest, HomeAndConnectAreBuiltAtOnceTheOthersOnFirstSelectionAndKept)
{
    recorded = recordServices();
    CampusShell &shell = makeShell();
    // Listed by tab index: Home (0) and Connect (2) are true, the other four false.
    const QList<bool> atStart{true, false, true, false, false, false};
    for (int i = 0; i < CampusShell::kTabCount; ++i)
        EXPECT_EQ(shell.isBuilt(i), atStart[i]) << CampusShell::tabLabel(i).toStdString();

    shell.selectTab(CampusShell::market);
    // A QPointer turns null when its object is deleted. If the page were rebuilt on return, the
    // comparison below would fail even if the new page got the old address.
    QPointer<QWidget> market = shell.page(CampusShell::market);
    ASSERT_NE(qobject_cast<MarketplaceScreen *>(market), nullptr);
    EXPECT_FALSE(qobject_cast<MarketplaceScreen *>(market)->isServices());
    market->setProperty("scrolledTo", 420); // state that must survive tab changes
    shell.selectTab(CampusShell::home);
    EXPECT_FALSE(shell.isBuilt(CampusShell::stays));
    shell.selectTab(CampusShell::market);
    EXPECT_EQ(shell.page(CampusShell::market), market.data());
    EXPECT_EQ(market->property("scrolledTo").toInt(), 420);

    shell.selectTab(CampusShell::profile);
    auto *profile = qobject_cast<ProfileScreen *>(shell.page(CampusShell::profile));
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->displayName(), "Ada");
    EXPECT_EQ(profile->userEmail(), "ada@uni.example");
    // Visiting three other tabs must not have built these two, which were not selected.
    for (int i : {CampusShell::stays, CampusShell::freelance})
        EXPECT_FALSE(shell.isBuilt(i));
}

// The Profile tab's app bar icons (Explore and Settings) are drawn in the app bar's colour of
// whichever theme is in force.
TEST_F(CampusShellTest, TheProfileAppBarIconsFollowTheTheme)
{
    // Gives the first fully opaque pixel, row by row from the top. Partly transparent edge pixels
    // are skipped, as their colour can be off after blending. An icon with no opaque pixel gives
    // 0, which can't match the expected colour, whose alpha is 255.
    const auto inkOf = [](const QIcon &icon) {
        const QImage glyph = icon.pixmap(24, 24).toImage();
        for (int y = 0; y < glyph.height(); ++y)
            for (int x = 0; x < glyph.width(); ++x)
                if (qAlpha(glyph.pixel(x, y)) == 255)
                    return glyph.pixel(x, y);
        return QRgb(0);
    };
    backend->on("GET", "/expansion/capabilities", FakeReply::json(QJsonObject{{"enabled", true}}));
    CampusShell &shell = makeShell();
    shell.show();
    shell.selectTab(CampusShell::profile);
    QWidget *profile = shell.page(CampusShell::profile);
    auto *settings = profile->findChild<QToolButton *>("profileSettings");
    ASSERT_NE(settings, nullptr);
    QToolButton *explore = nullptr;
    // The Explore button is not there at once: it appears after the capabilities reply has come
    // in, so the test waits for it and keeps the pointer it finds.
    ASSERT_TRUE(waitUntil([&] { return (explore = profile->findChild<QToolButton *>("exploreButton")) != nullptr; }));
    // Light comes twice so that the change is checked in both directions, including the return
    // from dark.
    for (const char *id : {"light", "dark", "light"}) {
        useCatalogueTheme(QString::fromLatin1(id));
        QCoreApplication::processEvents();
        // Sets the alpha byte to full to match what inkOf() returns: 0x00123456 becomes
        // 0xFF123456.
        const QRgb foreground = ThemeScope::of(settings).appBar.foreground | 0xFF000000u;
        EXPECT_EQ(inkOf(settings->icon()), foreground) << id;
        EXPECT_EQ(inkOf(explore->icon()), foreground) << id;
    }
    EXPECT_EQ(settings->iconSize(), QSize(24, 24));
}

TEST_F(CampusShellTest, StartLiveFindsTheUserStartsTheOutboxThenTheSocket)
{
    installSocialRoutes(*backend);
    // Registered again after the social routes, so that the user lookup gives this test's id
    // whatever those routes answer.
    backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", kShellUserId}}}}));
    // When the socket authenticates, the id is stored and the outbox runs for that user.
    QStringList atAuth;
    // Runs as each frame reaches the fake server and takes a snapshot of the stored id and the
    // sync's user. Reading them after the wait instead would not show that both were set before
    // the socket authenticated.
    QObject::connect(sockets.get(), &FakeSocketServer::textReceived, [&](int, const QString &) {
        auto background = BackgroundTaskService::shared();
        atAuth = {prefs->text("userId").value_or(QString()), background->sync()->userId().value_or(QString())};
    });
    CampusShell &shell = makeShell();
    shell.show();
    ASSERT_TRUE(sockets->waitForFrames(0, 1));
    EXPECT_EQ(sockets->frameTypes(0).first(), "auth");
    EXPECT_EQ(atAuth, (QStringList{kShellUserId, kShellUserId}));
    EXPECT_EQ(PendingApplications::shared().attachCount(), 1);
    EXPECT_TRUE(waitUntil([] { return PendingApplications::shared().value() == 3; })); // the social routes' count
    // Notifications the live connection hands over open their screens, notices show.
    EXPECT_TRUE(SocialLive::shared().onOpenActivity);
    EXPECT_TRUE(SocialLive::shared().onNotice);

    dropShells();
    EXPECT_EQ(PendingApplications::shared().attachCount(), 0);
    // Dropping the shell has to close the socket as well as detach from the pending count; the
    // connection with index 0 is the one opened above.
    EXPECT_TRUE(sockets->waitForClosed(0));
}

TEST_F(CampusShellTest, WhatStartLiveAsksForDependsOnTheStoredSession)
{
    struct Case {
        const char *name;
        QString token;
        std::optional<QString> storedId;
        bool lookUpFails;
        bool initializeFails;
        QStringList log;
    };
    const QString token32(32, QLatin1Char('t'));
    // A token needs at least 32 characters: with 31, or none, nothing is asked for. A failed
    // lookup skips the outbox and a failed outbox skips the sync trigger, but the socket is
    // started in both cases.
    const Case cases[] = {
        {"31 characters", QString(31, QLatin1Char('t')), kShellUserId, false, false, {}},
        {"no token", QString(), kShellUserId, false, false, {}},
        {"stored id", token32, kShellUserId, false, false, {"initialize " + kShellUserId, "triggerSync", "startSocket"}},
        {"no stored id", token32, std::nullopt, false, false,
         {"lookUp", "initialize " + kShellUserId, "triggerSync", "startSocket"}},
        {"lookup fails", token32, std::nullopt, true, false, {"lookUp", "startSocket"}},
        {"outbox fails", token32, kShellUserId, false, true, {"initialize " + kShellUserId, "startSocket"}},
    };
    for (const Case &c : cases) {
        // A new recorder for each case gives an empty log and clears the failure flags. It must be
        // in place before makeShell() below.
        recorded = recordServices();
        recorded->lookUpFails = c.lookUpFails;
        recorded->initializeFails = c.initializeFails;
        secure->values.clear();
        if (!c.token.isEmpty())
            secure->values.insert("accessToken", c.token);
        prefs->remove("userId");
        if (c.storedId)
            prefs->setValue("userId", *c.storedId);
        CampusShell &shell = makeShell();
        // The shell is not shown here; the test calls startLive() itself, so it can wait for that
        // very task to end before it compares the log.
        Pending<void> start(shell.startLive());
        ASSERT_TRUE(start.waitDone()) << c.name;
        EXPECT_EQ(recorded->log, c.log) << c.name;
        // With a usable token, the id must be in the preferences whether it was stored before or
        // just looked up. A failing outbox does not change that.
        if (!c.lookUpFails && !c.token.isEmpty() && c.token.size() >= 32)
            EXPECT_EQ(prefs->text("userId"), kShellUserId) << c.name;
        dropShells();
    }
}

TEST_F(CampusShellTest, SigningOutStopsTheSocketFirstAndAlwaysClearsTheSession)
{
    struct Case {
        const char *name;
        bool stopSocketFails;
        bool stopSyncHangs;
    };
    for (const Case c : {Case{"stops succeed", false, false}, Case{"socket stop fails, sync stop hangs", true, true}}) {
        recorded = recordServices();
        recorded->stopSocketFails = c.stopSocketFails;
        recorded->stopSyncHangs = c.stopSyncHangs;
        CampusShell &shell = makeShell();
        shell.selectTab(CampusShell::profile);
        auto *profile = qobject_cast<ProfileScreen *>(shell.page(CampusShell::profile));
        ASSERT_NE(profile, nullptr);
        // Started detached because in the hanging case the sign-out can't finish until the clock
        // is advanced, which the test does further down.
        startDetached(profile->signOut());
        if (c.stopSyncHangs) {
            // The sign-out waits for the sync to stop, but for no longer than kStopBound. Before
            // the clock moves, the session must not have been cleared yet; after it has moved by
            // the bound, the sign-out goes on although the stop is still hanging.
            EXPECT_FALSE(recorded->log.contains("signedOut")) << c.name;
            clock->advance(ShellLiveServices::kStopBound);
        }
        ASSERT_TRUE(waitUntil([&] { return recorded->log.contains("signedOut"); })) << c.name;
        // In the second case stopSocket throws, yet stopSync is still asked for and the session
        // still cleared, so the log is the same in both cases.
        EXPECT_EQ(recorded->log, (QStringList{"stopSocket", "stopSync", "signedOut"})) << c.name;
        EXPECT_TRUE(secure->values.isEmpty()) << c.name;
        dropShells();
        // The sign-out emptied the secure store, so a token long enough for a session is put back
        // for the next case.
        secure->values.insert("accessToken", "access-token-0123456789-abcdefghijkl");
    }
}

TEST_F(CampusShellTest, AShellTakenDownLateDoesNotStopTheNextShellsServices)
{
    recorded = recordServices();
    prefs->setValue("userId", kShellUserId);
    CampusShell &first = makeShell();
    ASSERT_TRUE(Pending<void>(first.startLive()).waitDone());
    recorded->log.clear();

    // The next shell comes up while the first one still stands (removed, not yet deleted).
    CampusShell &second = makeShell();
    ASSERT_TRUE(Pending<void>(second.startLive()).waitDone());
    // The second start first stops what the first shell had running and then starts its own. From
    // here on the services belong to the second shell.
    EXPECT_EQ(recorded->log,
              (QStringList{"stopSocket", "stopSync", "initialize " + kShellUserId, "triggerSync", "startSocket"}));
    recorded->log.clear();
    dropShells(1); // the first shell goes now
    // Gives a stop that the first shell may have queued as it went a chance to run, so that an
    // empty log means something.
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorded->log.isEmpty());

    // The shell whose services run stops them when it goes.
    dropShells();
    EXPECT_TRUE(waitUntil([&] { return recorded->log == QStringList{"stopSocket", "stopSync"}; }));
}

TEST_F(CampusShellTest, AShellGoingAwayEndsWhatItTookWhenMadeWhicheverRootIsInForce)
{
    recorded = recordServices();
    prefs->setValue("userId", kShellUserId);
    CampusShell &shell = makeShell();
    shell.show();
    ASSERT_TRUE(waitUntil([&] { return recorded->log.contains("startSocket"); }));
    recorded->log.clear();
    // The reference is taken while the test's own root is in force, so that the count can still be
    // read from the right object once another root takes over.
    PendingApplications &pending = PendingApplications::shared();
    ASSERT_EQ(pending.attachCount(), 1);
    // shells.clear() below does not wait for the inboxes as dropShells() does, so they are settled
    // here, while the root they load from is still in force.
    settleInboxes();
    {
        // Another root is in force as the shell goes: the shell detaches from and stops what it
        // took when it was made, and looks nothing up in the root in force.
        AppInstances other;
        shells.clear();
        EXPECT_EQ(pending.attachCount(), 0);
        // Both lookups must come back empty: had the departing shell asked the root in force for
        // these services, it would have created them there.
        EXPECT_EQ(other.find<PendingApplications>(), nullptr);
        EXPECT_EQ(other.find<ShellLiveServices>(), nullptr);
    }
    EXPECT_TRUE(waitUntil([&] { return recorded->log == QStringList{"stopSocket", "stopSync"}; })) << recorded->log.join(' ').toStdString();
}

TEST_F(CampusShellTest, ScreenshotsWideAndNarrowLightAndDark)
{
    recorded = recordServices();
    backend->on("GET", "/accommodation/applications/pending-count", FakeReply::json(QJsonObject{{"count", 3}}));
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        for (const int width : {1280, 800}) {
            CampusShell &shell = makeShell(width);
            // 1280 gives the wide layout and 800 the narrow one, so the pictures cover Home with
            // the rail and Connect with the bar, each in both themes.
            shell.selectTab(width > 1000 ? CampusShell::home : CampusShell::connect);
            // The shell that went before detached last, which shows 0 until someone attaches
            // again: this shell's own fetch brings the count back.
            shell.show();
            ASSERT_TRUE(waitUntil([] { return PendingApplications::shared().value() == 3; }));
            const QString path =
                saveScreenshot(&shell, QStringLiteral("campus_shell-%1-%2").arg(width).arg(QLatin1String(theme)),
                               QSize(width, 720));
            ASSERT_FALSE(path.isEmpty());
            // The rail's chrome fills the left edge on wide windows; the bar lies at the bottom on narrow ones.
            if (width > 1000) {
                EXPECT_EQ(shell.rail()->width(), CampusNavigationRail::kWidth);
                // Drawn once layout has settled, which on a loaded machine can take a few more passes.
                EXPECT_TRUE(waitUntil([&] {
                    // Compares the rail's last column with a point 21 pixels further right, in the
                    // page. Different colours at row 600 mean that the rail is painted to its full
                    // width that far down.
                    const QImage drawn = shell.grab().toImage();
                    return drawn.pixel(CampusNavigationRail::kWidth - 1, 600) != drawn.pixel(CampusNavigationRail::kWidth + 20, 600);
                }));
            } else {
                // QRect::bottom() is the last row inside the rectangle, so a bar flush with the
                // lower edge of a window 720 high ends at 719.
                EXPECT_EQ(shell.bottomBar()->geometry().bottom(), 719);
                EXPECT_EQ(shell.bottomBar()->height(), CampusBottomNavigation::kHeight);
            }
            // The Stays destination carries the count in both layouts.
            QWidget *stays = width > 1000 ? shell.rail()->destination(CampusShell::stays)
                                          : shell.bottomBar()->destination(CampusShell::stays);
            EXPECT_TRUE(stays->findChild<PendingStaysIcon *>()->isBadgeVisible());
            // The visible flag alone does not prove that anything was painted, so the red is
            // counted too; more than 40 pixels rules out a few stray matches.
            EXPECT_GT(badgePixels(stays), 40) << width << theme;
            dropShells();
        }
    }
}


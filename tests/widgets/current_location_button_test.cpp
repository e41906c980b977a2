/*
 * Taps a location button against a fake geolocation that can hold back, refuse or fail a position,
 * with a real navigator to carry the failure dialogs. The button's two callbacks append to located
 * and busyReports, which is how the tests see what its owner would hear. A tap is a coroutine:
 * Pending keeps it running while the test changes the fake, waits for a held request or a dialog,
 * and then lets it finish.
 */
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "app/widgets/current_location_button.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "tests/support/app_test.h"
#include "tests/support/fake_geolocation.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

class CurrentLocationButtonTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        geolocation = std::make_shared<FakeGeolocation>();
        // The registry and the fixture share one fake, so a test can reprogram it after the button
        // has been built.
        PluginRegistry::instance().provide<Geolocation>(geolocation);
        navigator = std::make_unique<Navigator>();
        navigator->resize(800, 600);
        page = new QWidget;
        // The page is the only route at the start, so a depth of 1 later means that no dialog is
        // open.
        navigator->push(page, QStringLiteral("/"));
        button = new CurrentLocationButton([this](LatLng at) { located.append(at); }, true, CurrentLocationService(),
                                           [this](bool busy) { busyReports.append(busy); }, page);
        navigator->show();
    }
    void TearDown() override
    {
        navigator.reset();
        AppTest::TearDown();
    }

    // The open failure dialog, or null.
    QWidget *dialog() const
    {
        if (navigator->topRouteKind() != Navigator::RouteKind::Dialog)
            return nullptr;
        // findChild looks at descendants only, so when none has the name the route's own widget
        // stands in for the dialog.
        return navigator->topRoute()->findChild<QWidget *>(QStringLiteral("locationFailureDialog"),
                                                           Qt::FindChildrenRecursively)
                   ?: navigator->topRoute();
    }
    QStringList dialogButtons() const
    {
        QStringList texts;
        // Without a dialog the list stays empty. The texts come in the order of the child widgets,
        // and the tests compare that order too.
        if (QWidget *d = dialog())
            for (QPushButton *b : d->findChildren<QPushButton *>())
                texts.append(b->text());
        return texts;
    }
    QString dialogMessage() const
    {
        QWidget *d = dialog();
        // A missing dialog or label gives an empty string, so the comparison fails instead of
        // dereferencing null.
        auto *label = d ? d->findChild<QLabel *>(QStringLiteral("locationFailureMessage")) : nullptr;
        return label ? label->text() : QString();
    }
    void press(const QString &text)
    {
        // A dialog must be open, so callers wait for one first. The loop ends with the click,
        // because closing the dialog may delete the remaining buttons in the list.
        for (QPushButton *b : dialog()->findChildren<QPushButton *>())
            if (b->text() == text)
                return b->click();
        ADD_FAILURE() << "no button " << text.toStdString();
    }

    std::shared_ptr<FakeGeolocation> geolocation;
    std::unique_ptr<Navigator> navigator;
    QWidget *page = nullptr;
    // One test deletes the button during a tap; the QPointer then turns null instead of dangling.
    QPointer<CurrentLocationButton> button;
    QList<LatLng> located;
    QList<bool> busyReports;
};

TEST_F(CurrentLocationButtonTest, ATapDeliversThePositionBetweenBusyReports)
{
    EXPECT_EQ(button->text(), QStringLiteral("Use my current location"));
    // Holding the position stops the tap halfway, which gives the test time to look at the busy
    // state.
    geolocation->holdPositions = true;
    Pending<void> tap(button->tap());
    ASSERT_TRUE(waitUntil([&] { return geolocation->heldCount() == 1; }));
    EXPECT_TRUE(button->isBusy());
    EXPECT_EQ(button->text(), QStringLiteral("Getting your location…"));
    EXPECT_EQ(button->accessibleDescription(), QStringLiteral("Loading"));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(busyReports, (QList<bool>{true}));

    // A second tap while busy does nothing.
    runSync(button->tap());
    // The count is still 1, so the second tap returned without asking for another position.
    EXPECT_EQ(geolocation->heldCount(), 1);

    geolocation->releasePosition(PlatformPosition{-17.8, 31.05});
    tap.get();
    EXPECT_EQ(located, (QList<LatLng>{{-17.8, 31.05}}));
    EXPECT_EQ(busyReports, (QList<bool>{true, false}));
    EXPECT_FALSE(button->isBusy());
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->text(), QStringLiteral("Use my current location"));
}

TEST_F(CurrentLocationButtonTest, ADisabledButtonDoesNothing)
{
    button->setOwnerEnabled(false);
    EXPECT_FALSE(button->isEnabled());
    // tap() is called directly, not through a click, so the empty log shows that tap() itself
    // checks the enabled state and not just the widget.
    runSync(button->tap());
    EXPECT_TRUE(geolocation->log.isEmpty());
    EXPECT_TRUE(busyReports.isEmpty());
}

TEST_F(CurrentLocationButtonTest, DisabledWhileReadingTheOwnerGetsNoPositionButLearnsTheEnd)
{
    geolocation->holdPositions = true;
    Pending<void> tap(button->tap());
    ASSERT_TRUE(waitUntil([&] { return geolocation->heldCount() == 1; }));
    // The owner disables the button while the request is open. The position that follows is
    // dropped, but the closing false still arrives, so an owner that went busy on true is
    // released.
    button->setOwnerEnabled(false);
    geolocation->releasePosition();
    tap.get();
    EXPECT_TRUE(located.isEmpty());
    EXPECT_EQ(busyReports, (QList<bool>{true, false}));
}

TEST_F(CurrentLocationButtonTest, FailureDialogsExplainAndOfferTheRightSettings)
{
    struct Case {
        const char *name;
        // Each case sets up a freshly reset fake, so it states only what differs from the
        // defaults.
        std::function<void(FakeGeolocation &)> program;
        QString message;
        QStringList buttons;
        QString opened; // the settings page "Open settings" opens; empty: not offered
    };
    const Case cases[] = {
        {"location off", [](FakeGeolocation &g) { g.serviceEnabled = false; },
         QStringLiteral("Location services are off. Turn on your device’s location and try again."),
         {QStringLiteral("Open settings"), QStringLiteral("OK")}, QStringLiteral("location settings")},
        {"blocked", [](FakeGeolocation &g) { g.permission = LocationPermission::DeniedForever; },
         QStringLiteral("Location permission is blocked. Allow Nestova to access location in your device settings."),
         {QStringLiteral("Open settings"), QStringLiteral("OK")}, QStringLiteral("app settings")},
        {"denied twice",
         [](FakeGeolocation &g) {
             g.permission = LocationPermission::Denied;
             // Both the standing permission and the answer to the request are refusals, so asking
             // the user does not help.
             g.answerToRequest = LocationPermission::Denied;
         },
         QStringLiteral("Location permission was not granted. Allow location access and try again while at the property."),
         {QStringLiteral("OK")}, {}},
        {"unsupported platform", [](FakeGeolocation &g) { g.positionFailsWith = QStringLiteral("unsupported"); },
         QStringLiteral("Current location is not supported on this device. Use a GPS-enabled phone at the property."),
         {QStringLiteral("OK")}, {}},
        {"other platform failure", [](FakeGeolocation &g) { g.positionFailsWith = QStringLiteral("unavailable"); },
         QStringLiteral("Could not get your current location. Check device location settings and try again while at the property."),
         {QStringLiteral("OK")}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        *geolocation = FakeGeolocation();
        // The reset above assigns into the existing object because the registry shares it; a new
        // pointer would leave the registry with the old fake.
        c.program(*geolocation);
        // The button and the lists serve all the cases, so reports from the one before must go.
        busyReports.clear();
        Pending<void> tap(button->tap());
        ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
        EXPECT_EQ(dialogMessage(), c.message);
        EXPECT_EQ(dialogButtons(), c.buttons);
        // Busy is cleared when the dialog shows; the owner hears the end only after it closes.
        EXPECT_FALSE(button->isBusy());
        EXPECT_EQ(busyReports, (QList<bool>{true}));
        // The tap has used the fake by now; clearing the log leaves only the settings call to
        // compare below.
        geolocation->log.clear();
        if (!c.opened.isEmpty()) {
            // Opening fails on this platform; the dialog closes all the same.
            geolocation->settingsFailWith = QStringLiteral("unsupported");
            press(QStringLiteral("Open settings"));
            // The tap waits for its dialog, so it can finish only after a button has been pressed.
            ASSERT_TRUE(tap.waitDone());
            EXPECT_EQ(geolocation->log, (QStringList{c.opened}));
        } else {
            press(QStringLiteral("OK"));
            ASSERT_TRUE(tap.waitDone());
        }
        tap.get();
        EXPECT_EQ(busyReports, (QList<bool>{true, false}));
        // The dialog is gone again; one left open would satisfy the next case's wait too early.
        EXPECT_EQ(navigator->depth(), 1);
        EXPECT_TRUE(located.isEmpty());
    }
}

TEST_F(CurrentLocationButtonTest, ATimeOutOffersOnlyOk)
{
    geolocation->holdPositions = true;
    Pending<void> tap(button->tap());
    ASSERT_TRUE(waitUntil([&] { return geolocation->heldCount() == 1; }));
    // The request must already be held at this point, so that the time limit is running when the
    // clock moves. The test clock jumps 20 seconds without a real wait.
    clock->advance(std::chrono::seconds(20));
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_EQ(dialogMessage(), QStringLiteral("Could not get your location in time. Try again while at the property "
                                              "using a GPS-enabled device."));
    EXPECT_EQ(dialogButtons(), (QStringList{QStringLiteral("OK")}));
    press(QStringLiteral("OK"));
    tap.get();
    // The position arrives after the time-out has been reported, and it must not reach the owner
    // any more.
    geolocation->releasePosition();
    EXPECT_TRUE(located.isEmpty());
}

TEST_F(CurrentLocationButtonTest, AButtonGoneMeanwhileMakesNoFurtherCalls)
{
    geolocation->holdPositions = true;
    // The held request is set to fail, which with a living button would open a dialog, so the
    // depth check below has something to rule out.
    geolocation->positionFailsWith = QStringLiteral("unavailable");
    Pending<void> tap(button->tap());
    ASSERT_TRUE(waitUntil([&] { return geolocation->heldCount() == 1; }));
    // Deleting the button also takes it out of its parent page, so the page will not delete it a
    // second time.
    delete button.data();
    geolocation->releasePosition();
    tap.get();
    // Unlike an owner that only disabled the button, this one gets no closing false: the reports
    // stop at true.
    EXPECT_EQ(busyReports, (QList<bool>{true}));
    EXPECT_EQ(navigator->depth(), 1); // no dialog
}

} // namespace
} // namespace nestova::test

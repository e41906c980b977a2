/*
 * Runs the app root in process, from the start-up steps to the pages its navigator opens. Some
 * tests build a NestovaApp directly, others go through runApp with a root widget and look at what
 * it left behind, and one calls only the backend initialisation. Much of the state they touch
 * belongs to the whole process (environment variables, the shared theme service, the backend core,
 * the image allocation limit), so each test sets the values it depends on before the app starts.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>

#include "app/root/app_main.h"
#include "app/root/campus_startup_gate.h"
#include "app/root/nestova_app.h"
#include "app/screens/auth/login_page.h"
#include "app/screens/connect/group_join_screen.h"
#include "app/services/data/theme_service.h"
#include "app/services/media/private_media_folder.h"
#include "app/services/media/video_export.h"
#include "app/services/utility/app_update_service.h"
#include "app/services/utility/backend_core.h"
#include "app/utils/clock_animation.h"
#include "app/utils/failures.h"
#include "app/utils/image_decoder.h"
#include "app/widgets/app_update_gate.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"

using namespace nestova;
using namespace nestova::test;
using namespace std::chrono_literals;

namespace {

// Gives each test its own temporary folder, a backend core reset before and after, and an update
// service that cannot find out the app's version.
class NestovaAppTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // The start-up sweeps the private media folder: this test's own, never the machine's.
        ASSERT_TRUE(tmp.isValid());
        // Read before the next line overwrites it.
        previousTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        BackendCore::resetForTesting();
        // No manifest in these tests: every update check fails quietly.
        auto updates = std::make_shared<AppUpdateService>();
        // The co_return is never reached, but it makes the lambda a coroutine: the exception is
        // then kept in the task and reaches whoever awaits it, instead of being thrown by the call
        // itself.
        updates->setPackageInfoLoader([]() -> QCoro::Task<PackageInfo> {
            throw StateException("no version");
            co_return PackageInfo{};
        });
        instances->set(updates);
    }
    void TearDown() override
    {
        // Widgets released with deleteLater wait for an event loop that is not running here. They
        // are flushed first, so that their destructors run before the core is reset and the base
        // fixture is taken down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BackendCore::resetForTesting();
        qputenv("TMPDIR", previousTmp);
        AppTest::TearDown();
    }

    // Deletes its folder when the fixture is destroyed, which is after TearDown.
    QTemporaryDir tmp;
    QByteArray previousTmp;
};

} // namespace

TEST_F(NestovaAppTest, TheUpdateGateCoversTheNavigatorAndItsRoutes)
{
    NestovaApp app;
    EXPECT_EQ(app.updateGate()->child(), app.navigator());
    // The start page is itself a route, so an idle app has depth 1, not 0.
    EXPECT_EQ(app.navigator()->depth(), 1);
    EXPECT_NE(qobject_cast<CampusStartupGate *>(app.navigator()->topRoute()), nullptr);
    EXPECT_EQ(app.navigator()->topRouteName(), "/");

    // The result is held, not waited for with runSync, because the page has to stay open while it
    // is checked.
    Pending<QVariant> login(app.navigator()->pushNamed("/login"));
    auto *loginPage = qobject_cast<LoginPage *>(app.navigator()->topRoute());
    ASSERT_NE(loginPage, nullptr);
    EXPECT_FALSE(loginPage->hasSignedInCallback());
    app.navigator()->pop();

    // "ab" 32 times is 64 lower-case hexadecimal digits, a valid invite. The same text in upper
    // case matches no route further down.
    const QString invite = QString("ab").repeated(32);
    Pending<QVariant> link(app.navigator()->pushNamed("https://nestova.app/group-invite/" + invite));
    auto *join = qobject_cast<GroupJoinScreen *>(app.navigator()->topRoute());
    ASSERT_NE(join, nullptr);
    EXPECT_EQ(join->inviteToken(), invite);
    app.navigator()->pop();

    // A name that matches nothing has no page.
    EXPECT_THROW(app.navigator()->pushNamed("/group-invite/" + invite.toUpper()), std::invalid_argument);
    // Both pages were popped and the rejected name pushed nothing, so only the start page is left.
    EXPECT_EQ(app.navigator()->depth(), 1);
}

TEST_F(NestovaAppTest, AThemeChangeAnimatesOver200Ms)
{
    // Set before the app is built, so that the app begins in the light theme and the change to
    // dark is the first one it has to animate.
    runSync(ThemeService::shared().setTheme("light"));
    NestovaApp app;
    const MaterialTheme light = ThemeService::shared().materialTheme();
    EXPECT_EQ(ThemeScope::appTheme(), light);

    runSync(ThemeService::shared().setTheme("dark"));
    const MaterialTheme dark = ThemeService::shared().materialTheme();
    EXPECT_EQ(ThemeScope::appTheme(), light); // nothing jumps
    clock->advance(96ms);
    const QRgb halfway = ThemeScope::appTheme().scaffoldBackground;
    EXPECT_NE(halfway, light.scaffoldBackground);
    EXPECT_NE(halfway, dark.scaffoldBackground);
    // 96 of 200 ms is 0.48 of the way. The expected colour is the plain linear mix at that
    // fraction, so an easing curve would fail here.
    EXPECT_EQ(halfway, lerpColor(light.scaffoldBackground, dark.scaffoldBackground, 96.0 / 200.0));
    // 96 + 104 = 200 ms: the animation must be finished exactly at its end, not one tick later.
    clock->advance(104ms);
    EXPECT_EQ(ThemeScope::appTheme(), dark);
    EXPECT_FALSE(app.themeAnimation()->isRunning());

    // Applying the same theme again restyles too (and ends where it began).
    runSync(ThemeService::shared().setTheme("dark"));
    EXPECT_TRUE(app.themeAnimation()->isRunning());
    clock->advance(200ms);
    EXPECT_EQ(ThemeScope::appTheme(), dark);
}

TEST_F(NestovaAppTest, TheEntryStepsRunInOrder)
{
    // Stored before the start, which has to pick the theme up from the preferences.
    prefs->setValue("app-theme", "dark");
    // The limit belongs to the process and an earlier start may have changed it; with a known
    // value first, the check after runApp sees this start's own work.
    QImageReader::setAllocationLimit(128); // Qt's own
    auto root = std::make_unique<QWidget>();
    runSync(runApp(root.get()));
    // No picture reader may allocate more than the largest picture the app decodes.
    EXPECT_EQ(QImageReader::allocationLimit(), ImageDecoder::kAllocationLimitMiB);
    // The app made its own shared instances, which the root view ends.
    auto *app = root->findChild<NestovaApp *>();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(ThemeService::shared().selectedId(), "dark");
    EXPECT_EQ(ThemeScope::appTheme(), ThemeService::shared().materialTheme()); // before the first frame
    EXPECT_EQ(root->window()->windowTitle(), "Nestova");
    EXPECT_EQ(QLocale().name(), "en_US");
    EXPECT_EQ(BackendCore::initializationCount(), 1);
    // Once an app exists it is not initialised again.
    runSync(initializeFirebase());
    EXPECT_EQ(BackendCore::initializationCount(), 1);
    root.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A failing initialisation is swallowed.
    BackendCore::setInitializeHook([](const BackendCoreSettings &) { throw StateException("no backend core"); });
    // Swallowed does not mean successful: the exception stays inside initializeFirebase, yet the
    // core must still report that it is not initialised.
    EXPECT_NO_THROW(runSync(initializeFirebase()));
    EXPECT_FALSE(BackendCore::isInitialized());
}

// A crash keeps decrypted video exports and unfinished recordings from their clean-up; the next
// start removes them, and only them.
TEST_F(NestovaAppTest, StartingRemovesThePrivateMediaACrashLeftBehind)
{
    const QString media = PrivateMediaFolder::path();
    // A whole folder with a file in it, so the sweep has to remove it with its contents.
    const QString exported = videoExportRoot() + QStringLiteral("/1700000000000-00000000-0000-4000-8000-000000000000");
    ASSERT_TRUE(QDir().mkpath(exported));
    PrivateMediaFolder::writePrivateFile(exported + QStringLiteral("/video.mp4"), "decrypted video");
    const QStringList recordings = {QStringLiteral("audio_1700000000000.ogg"), QStringLiteral("voice_note_12.ogg.part")};
    // Near misses that must survive: "audio.ogg" has no underscore and number, and "x_12.oggs" has
    // them but a different prefix and ending.
    const QStringList others = {QStringLiteral("notes.txt"), QStringLiteral("audio.ogg"), QStringLiteral("x_12.oggs")};
    for (const QString &name : recordings + others)
        PrivateMediaFolder::writePrivateFile(media + QLatin1Char('/') + name, "bytes");
    ASSERT_TRUE(QDir().mkpath(media + QStringLiteral("/other-folder")));

    auto root = std::make_unique<QWidget>();
    runSync(runApp(root.get()));

    EXPECT_FALSE(QFileInfo::exists(exported));
    for (const QString &name : recordings)
        EXPECT_FALSE(QFileInfo::exists(media + QLatin1Char('/') + name)) << name.toStdString();
    for (const QString &name : others)
        EXPECT_TRUE(QFileInfo::exists(media + QLatin1Char('/') + name)) << name.toStdString();
    EXPECT_TRUE(QFileInfo(media + QStringLiteral("/other-folder")).isDir());
    root.reset();
}

TEST_F(NestovaAppTest, TheBackendCoreGetsTheSevenProjectSettings)
{
    // The variable is set only while defaults() runs. The settings it returns keep the key after
    // the variable is gone, and the fresh defaults() call at the end finds none.
    qputenv("NESTOVA_BACKEND_API_KEY", "key-from-the-deployment");
    const DeploymentSettings settings = DeploymentSettings::defaults();
    qunsetenv("NESTOVA_BACKEND_API_KEY");
    DeploymentSettings::override(settings);
    runSync(initializeFirebase());
    const BackendCoreSettings &used = BackendCore::lastSettings();
    EXPECT_EQ(used.apiKey, "key-from-the-deployment");
    // These six and the API key make the seven. Only their presence is checked, so changing a
    // project value does not break the test.
    for (const QString &value : {used.appId, used.messagingSenderId, used.projectId, used.authDomain, used.storageBucket,
                                 used.measurementId})
        EXPECT_FALSE(value.isEmpty());
    // No key is built in.
    EXPECT_TRUE(DeploymentSettings::defaults().backendCore.apiKey.isEmpty());
}

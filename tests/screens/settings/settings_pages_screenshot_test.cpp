/*
 * Pictures the settings pages once in light and once in dark and checks that their colours follow
 * the theme. Each step pushes a page on the fixture's navigator, brings it to the state worth
 * showing and calls shoot(), which saves the picture, samples a corner and pops the route. The
 * light pass records corner colours that the dark pass is compared with, so light has to run first
 * and both passes must use the same names.
 */
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/screens/settings/about_nestova_dialog.h"
#include "app/screens/settings/account_details_screen.h"
#include "app/screens/settings/email_verification_screen.h"
#include "app/screens/settings/faqs_screen.h"
#include "app/screens/settings/feedback_screen.h"
#include "app/screens/settings/licence_page.h"
#include "app/screens/settings/password_settings_screen.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "tests/screens/settings/settings_page_test.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

using SettingsPagesScreenshotTest = SettingsPageTest;

// Every page of the settings, light and dark, for a look before the work is called done.
TEST_F(SettingsPagesScreenshotTest, EveryPageInLightAndDark)
{
    const QJsonObject user{{"id", "u1"}, {"displayName", "Ama Mensah"}, {"username", "ama"}, {"phone", "+263 77 123 4567"},
                           {"email", "ama@example.org"}, {"emailVerified", false}};
    backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", user}}));
    backend->on("POST", "/auth/verify/request", FakeReply::json(QJsonObject{}));
    // The page's background at the bottom-left corner of each shot, from the light pass.
    QHash<QString, QColor> lightCorners;
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        const bool dark = QLatin1String(theme) == QLatin1String("dark");
        // Pops what it has pictured, so each call needs a route of its own pushed beforehand.
        const auto shoot = [&](const QString &name) {
            const QString file = saveScreenshot(&navigator, name + QLatin1Char('-') + QLatin1String(theme), QSize(720, 900));
            ASSERT_FALSE(file.isEmpty()) << name.toStdString();
            const QImage shot(file);
            // Four pixels in from the left and bottom edges: (4, 896) in a picture 900 pixels
            // high.
            const QColor corner = shot.pixelColor(4, shot.height() - 4);
            // A page route shows the theme's page background there (a dialog dims it, but still
            // differs between the looks).
            if (navigator.topRouteKind() == Navigator::RouteKind::Page)
                EXPECT_TRUE(nearColour(corner, QColor::fromRgba(ThemeScope::of(navigator.topRoute()).scaffoldBackground)))
                    << name.toStdString() << " " << theme;
            if (dark)
                EXPECT_FALSE(nearColour(corner, lightCorners.value(name), 24)) << name.toStdString();
            else
                lightCorners.insert(name, corner);
            navigator.pop();
        };
        push(new AccountDetailsScreen(api, user));
        shoot("settings_details");
        auto *password = push(new PasswordSettingsScreen(api));
        password->newInput()->setText("abc");
        // The save is run to its end first, so the picture shows the page's answer to a
        // three-letter password.
        runSync(password->save());
        shoot("settings_password");
        auto *verification = push(new EmailVerificationScreen(api));
        ASSERT_TRUE(waitUntil([&] { return !verification->isLoading(); }));
        runSync(verification->run(false));
        shoot("settings_email_code");
        push(new FeedbackScreen(api));
        shoot("settings_feedback");
        auto *faqs = push(new FaqsScreen);
        faqs->cards()[0]->setExpanded(true);
        {
            // The selected topic is filled with the theme's secondary container.
            saveScreenshot(&navigator, QStringLiteral("settings_faqs-") + QLatin1String(theme), QSize(720, 900));
            QPushButton *all = faqs->chipButton(QStringLiteral("All"));
            // The point lies at half height, just past the rounded left end. For a chip 32 pixels
            // high that is (18, 16).
            EXPECT_TRUE(nearColour(drawnColour(&navigator, all, QPoint(all->height() / 2 + 2, all->height() / 2)),
                                   QColor::fromRgba(ThemeScope::of(all).scheme.secondaryContainer)))
                << theme;
        }
        shoot("settings_faqs");
        // The dialog's task ends when the dialog closes, so it is held as pending until shoot()
        // pops the route.
        Pending<void> about(AboutNestovaDialog::show(navigator.topRoute()));
        shoot("settings_about");
        auto *licences = push(new LicencePage(AboutNestovaDialog::kApplicationName));
        // The package list arrives after the page is shown; without the wait the picture could
        // miss it.
        ASSERT_TRUE(waitUntil([&] { return licences->packages().has_value(); }));
        shoot("settings_licences");
    }
}

} // namespace
} // namespace nestova::test

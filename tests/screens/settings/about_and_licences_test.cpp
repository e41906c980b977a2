/*
 * Walks from the about dialog to the licences page, on to one licence text and back again. Each
 * step opens from what the previous one left on top, so the steps cannot be reordered, and the way
 * back relies on exactly two pages lying above the dialog.
 */
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/screens/settings/about_nestova_dialog.h"
#include "app/screens/settings/licence_page.h"
#include "engine/app_bar.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/loading_skeleton.h"
#include "tests/screens/settings/settings_page_test.h"

namespace nestova::test {
namespace {

using AboutAndLicencesTest = SettingsPageTest;

TEST_F(AboutAndLicencesTest, TheDialogLeadsToTheLicencesOfEveryShippedLibrary)
{
    QWidget *base = navigator.topRoute();
    // Stays pending while the dialog is open, even under other pages; the end of the test checks
    // that it completes.
    Pending<void> about(AboutNestovaDialog::show(base));
    ASSERT_TRUE(waitUntil([&] { return navigator.topRouteKind() == Navigator::RouteKind::Dialog; }));
    auto *dialog = top<AboutNestovaDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), "Nestova");
    EXPECT_EQ(dialog->textLabel()->text(),
              "Find a place. Connect. Trade.\nBuilt for students, landlords, businesses and service providers.");
    // Nothing else: no version, no icon, no legal notice.
    EXPECT_EQ(dialog->findChildren<QLabel *>().size(), 2);

    dialog->licencesButton()->click();
    ASSERT_TRUE(waitUntil([&] { return top<LicencePage>() != nullptr; }));
    auto *licences = top<LicencePage>();
    EXPECT_EQ(licences->nameLabel()->text(), "Nestova");
    EXPECT_TRUE(licences->versionLabel()->text().isEmpty());
    // Waiting for either outcome lets a failed load end the wait at once, and the next line then
    // reports its message.
    ASSERT_TRUE(waitUntil([&] { return licences->packages().has_value() || licences->error().has_value(); }));
    ASSERT_FALSE(licences->error().has_value()) << licences->error()->toStdString();
    QStringList names;
    for (const LicencePage::Package &package : *licences->packages()) {
        names << package.name;
        // The length tells a real licence text from a bare name or a short reference.
        for (const LicencePage::Licence &licence : package.licences)
            EXPECT_GT(licence.text.size(), 200) << package.name.toStdString();
    }
    // The least that must be listed; further packages are allowed.
    for (const char *shipped : {"Qt", "QCoro", "QtKeychain", "SQLite", "OpenSSL", "libzip", "pugixml", "libmpv", "protozero",
                                "Roboto", "Material Design Icons", "Noto Color Emoji", "Pacifico"})
        EXPECT_TRUE(names.contains(QLatin1String(shipped))) << shipped;
    // The placeholder leaves with the answer, not later when it is deleted.
    for (LoadingSkeleton *placeholder : licences->findChildren<LoadingSkeleton *>())
        EXPECT_FALSE(placeholder->isVisible());
    // Flushed only after the visibility check, which would have no placeholder left to look at
    // once they are deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(licences->packageRows().size(), names.size());

    // The first row is expected to be Qt, as the title and licence text below confirm.
    licences->packageRows().first()->click();
    ASSERT_TRUE(waitUntil([&] { return navigator.topRoute()->findChild<QPlainTextEdit *>("licenceText") != nullptr; }));
    const QString text = navigator.topRoute()->findChild<QPlainTextEdit *>("licenceText")->toPlainText();
    EXPECT_TRUE(text.contains("GNU LESSER GENERAL PUBLIC LICENSE"));
    EXPECT_EQ(top<AppScaffold>()->appBar()->title(), "Qt");

    // Back down to the dialog, which "Close" closes.
    navigator.pop();
    // The first pop closed the licence text; this one closes the list.
    navigator.pop();
    ASSERT_EQ(navigator.topRouteKind(), Navigator::RouteKind::Dialog);
    top<AboutNestovaDialog>()->closeButton()->click();
    ASSERT_TRUE(about.waitDone());
    EXPECT_EQ(navigator.topRoute(), base);
}

} // namespace
} // namespace nestova::test

/*
 * Checks the registry that looks plugins up by interface type, and the preferences store kept in a
 * JSON file. The registry test takes one interface through missing, provided and removed. The
 * store tests use real files in a temporary folder, and opening a second store on the same path
 * shows what was really written.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "engine/plugin_registry.h"
#include "plugins/preferences/settings_preferences.h"
#include "tests/support/app_test.h"

using namespace nestova;
using namespace nestova::test;

TEST(PluginRegistryTest, MissingInterfaceFailsWithItsName)
{
    PluginRegistry registry;
    try {
        registry.get<Preferences>();
        // FAIL returns from the test, so a lookup that wrongly succeeds skips the steps below.
        FAIL() << "expected MissingPluginException";
    } catch (const MissingPluginException &e) {
        EXPECT_EQ(e.interfaceName(), QStringLiteral("Preferences"));
    }
    auto prefs = std::make_shared<FakePreferences>();
    registry.provide<Preferences>(prefs);
    // The addresses are compared because get must hand out the very object provided, not a copy.
    EXPECT_EQ(&registry.get<Preferences>(), prefs.get());
    registry.remove<Preferences>();
    EXPECT_EQ(registry.find<Preferences>(), nullptr);
}

// A file that cannot be written (here its folder is a plain file, which even root cannot write
// into) answers each write with false, while the value stays readable for this run.
TEST(SettingsPreferencesTest, AWriteThatCannotReachTheFileSaysSo)
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SettingsPreferences prefs(dir.filePath(QStringLiteral("folder/prefs.json")));
    EXPECT_FALSE(prefs.setValue(QStringLiteral("theme"), QStringLiteral("dark")));
    EXPECT_EQ(prefs.text(QStringLiteral("theme")), QStringLiteral("dark"));
    EXPECT_FALSE(prefs.remove(QStringLiteral("theme")));

    SettingsPreferences writable(dir.filePath(QStringLiteral("prefs.json")));
    EXPECT_TRUE(writable.setValue(QStringLiteral("theme"), QStringLiteral("dark")));
    EXPECT_TRUE(writable.remove(QStringLiteral("theme")));
}

TEST(SettingsPreferencesTest, ValuesKeepTheirTypesAcrossReopening)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.json"));
    {
        // The inner scope destroys this store before the next one opens the path, so the reads
        // below depend on the file.
        SettingsPreferences prefs(path);
        // This number needs more than 32 bits, so narrowing it on the way to the file or back
        // would show.
        prefs.setValue(QStringLiteral("accessTokenExpiresAt"), qint64(1767225600123));
        prefs.setValue(QStringLiteral("campusIntroDone"), true);
        prefs.setValue(QStringLiteral("userId"), QStringLiteral("u-1"));
        // The slash must stay part of the key, and text that looks like a JSON array must come
        // back as text.
        prefs.setValue(QStringLiteral("chat-deleted/u-1"), QStringLiteral("[]"));
        prefs.setValue(QStringLiteral("gone"), 1);
        prefs.remove(QStringLiteral("gone"));
    }
    SettingsPreferences reopened(path);
    EXPECT_EQ(reopened.integer(QStringLiteral("accessTokenExpiresAt")), 1767225600123);
    EXPECT_EQ(reopened.boolean(QStringLiteral("campusIntroDone")), true);
    EXPECT_EQ(reopened.text(QStringLiteral("userId")), QStringLiteral("u-1"));
    EXPECT_EQ(reopened.text(QStringLiteral("chat-deleted/u-1")), QStringLiteral("[]"));
    EXPECT_FALSE(reopened.contains(QStringLiteral("gone")));
    // A typed read of another type is nothing, not a conversion.
    EXPECT_EQ(reopened.text(QStringLiteral("campusIntroDone")), std::nullopt);
    EXPECT_EQ(reopened.boolean(QStringLiteral("userId")), std::nullopt);
}

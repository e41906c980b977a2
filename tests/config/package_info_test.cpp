/*
 * Sets Qt's process-wide application properties and checks what PackageInfo and StorageLocation
 * derive from them: the app's names, its version and build number, and a support folder path with
 * safe names. The fixture saves those properties before each test and puts them back afterwards,
 * so tests can change them freely.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>

#include "app/config/package_info.h"
#include "app/storage/storage_location.h"
#include "app/utils/failures.h"

using namespace nestova;

namespace {

// Declares the program as the host does, and restores the test program's declaration after.
class PackageInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_name = QCoreApplication::applicationName();
        m_organisation = QCoreApplication::organizationName();
        m_version = QCoreApplication::applicationVersion();
        m_desktopName = QGuiApplication::desktopFileName();
    }
    // Runs even when an assertion in the test fails, so changed names do not leak into later
    // tests.
    void TearDown() override
    {
        QCoreApplication::setApplicationName(m_name);
        QCoreApplication::setOrganizationName(m_organisation);
        QCoreApplication::setApplicationVersion(m_version);
        QGuiApplication::setDesktopFileName(m_desktopName);
    }

private:
    QString m_name, m_organisation, m_version, m_desktopName;
};

} // namespace

TEST_F(PackageInfoTest, ReadsTheProgramsDeclaration)
{
    QCoreApplication::setApplicationName("Nestova");
    QCoreApplication::setApplicationVersion("1.0.56+58");
    QGuiApplication::setDesktopFileName("nestova");
    // Read after the setters, as it reflects the properties at the time of the call. The version
    // is split at the plus sign: "1.0.56+58" gives "1.0.56" and "58".
    const PackageInfo info = PackageInfo::fromPlatform();
    EXPECT_EQ(info.appName, "Nestova");
    EXPECT_EQ(info.packageName, "nestova");
    EXPECT_EQ(info.version, "1.0.56");
    EXPECT_EQ(info.buildNumber, "58");

    QCoreApplication::setApplicationVersion("1.0.56");
    EXPECT_EQ(PackageInfo::fromPlatform().buildNumber, ""); // no build: the update check will say so
    // A missing build number is accepted, but an empty version is an error.
    QCoreApplication::setApplicationVersion("");
    EXPECT_THROW(PackageInfo::fromPlatform(), StateException);
}

TEST_F(PackageInfoTest, TheSupportFolderIsNamedSafely)
{
    struct Case {
        QString name, safe;
    };
    // Each forbidden character becomes one underscore, without merging: the six after "c" give
    // six. Trailing dots and spaces are dropped, and a name with nothing left, such as "..",
    // becomes "_".
    for (const Case &c : {Case{"Nestova", "Nestova"}, Case{"Nest/ova", "Nest_ova"}, Case{"a:b*c?\"<>|\\", "a_b_c______"},
                          Case{"Nestova Ltd. ", "Nestova Ltd"}, Case{"..", "_"}, Case{"", "_"},
                          Case{QString("tab\there"), "tab_here"}})
        EXPECT_EQ(PackageInfo::folderSafe(c.name), c.safe) << c.name.toStdString();

    QCoreApplication::setOrganizationName("Nestova: Campus");
    QCoreApplication::setApplicationName("Nestova");
    // Organisation and application are cleaned as separate folders. Only the end is compared,
    // because the start depends on the machine.
    EXPECT_TRUE(StorageLocation::appSupportFolder().endsWith("/Nestova_ Campus/Nestova"))
        << StorageLocation::appSupportFolder().toStdString();
}

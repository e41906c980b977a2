#include <QApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "app/utils/app_instances.h"
#include "engine/desktop_input.h"
#include "tests/support/run_sync.h"

// Shared main of every test executable: a headless QApplication, isolated standard folders.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("nestova-tests"));
    QApplication::setOrganizationName(QStringLiteral("Nestova"));
    // The input habits the client installs with its theme, for tests that never set a theme.
    nestova::DesktopInput::install();
    // For tests without a fixture of their own; ends before the application.
    nestova::AppInstances instances;
    // A wait that runs out of time fails the test at the line that waited.
    nestova::test::waitTimeoutHandler() = [](const std::source_location &where, std::chrono::milliseconds bound) {
        ADD_FAILURE_AT(where.file_name(), int(where.line())) << "the awaited condition did not hold within " << bound.count() << " ms";
    };
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "tests/support/test_paths.h"

// The two folders are compiled into this file alone, so that every other test file compiles the
// same at any checkout path and is shared through the compiler cache.
namespace nestova::test {

QString sourcePath(const QString &relative)
{
    return QStringLiteral(NESTOVA_SOURCE_DIR "/") + relative;
}

QString screenshotDir()
{
    return QStringLiteral(NESTOVA_SCREENSHOT_DIR);
}

} // namespace nestova::test

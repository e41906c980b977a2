#include "tests/support/test_paths.h"

// The folders (and the helper program's path) are compiled into this file alone, so that every other test file compiles the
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

QString pdfTextHelperProgram()
{
    return QStringLiteral(NESTOVA_PDF_TEXT_HELPER);
}

} // namespace nestova::test

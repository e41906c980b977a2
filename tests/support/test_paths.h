#pragma once

#include <QString>

namespace nestova::test {

// A path inside the source tree, such as "tests/fixtures/office/deck.pptx".
QString sourcePath(const QString &relative);

// The folder that screenshots of the tests are written to (<build>/screenshots).
QString screenshotDir();

// The PDF text helper program of this build (nestova-pdf-text).
QString pdfTextHelperProgram();

} // namespace nestova::test

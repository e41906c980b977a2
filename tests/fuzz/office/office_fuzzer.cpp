// libFuzzer target over the office package reader and the word renderer.
//
// An input that begins like a ZIP package is read as one. Any other input is a set of XML parts
// separated by NUL bytes, packed under the part names that the first byte selects, so that the
// fuzzer can reach the XML readers without having to forge checksums.
#include <QByteArray>
#include <QList>

#include "app/services/media/office_document.h"
#include "app/services/media/wendrix_document_renderer.h"
#include "app/utils/failures.h"
#include "tests/services/media/office_zip.h"

using namespace nestova;

namespace {

const char *const kPartSets[3][5] = {
    {"word/document.xml", "word/_rels/document.xml.rels", "word/numbering.xml", "word/header1.xml", "word/media/image1.png"},
    {"ppt/presentation.xml", "ppt/_rels/presentation.xml.rels", "ppt/slides/slide1.xml", "ppt/slides/_rels/slide1.xml.rels",
     "ppt/media/image1.png"},
    {"xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet1.xml", "xl/sharedStrings.xml",
     "xl/worksheets/sheet2.xml"},
};

QByteArray packParts(const QByteArray &input)
{
    const int set = input.isEmpty() ? 0 : static_cast<unsigned char>(input[0]) % 3;
    const QList<QByteArray> pieces = input.mid(1).split('\0');
    QList<test::ZipPart> parts;
    for (int i = 0; i < pieces.size() && i < 5; ++i)
        parts.append({QString::fromLatin1(kPartSets[set][i]), pieces[i]});
    // Stored: deflating every input would cost more than reading it.
    return test::zipPackage(parts, test::ZipMethod::Store);
}

template<class Read>
void expectOnlyFormatFailures(Read read)
{
    try {
        read();
    } catch (const FormatException &) {
        // the readers' own failures: an expected outcome for damaged input
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QByteArray package = input.startsWith("PK") ? input : packParts(input);
    for (const char *kind : {"docx", "pptx", "xlsx"})
        expectOnlyFormatFailures([&] { OfficeDocumentReader::preview(QString::fromLatin1(kind), package); });
    expectOnlyFormatFailures([&] { WendrixDocumentRenderer().extractDocxHtml(package); });
    return 0;
}

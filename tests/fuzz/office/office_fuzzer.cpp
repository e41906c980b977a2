// libFuzzer target over the office package reader and the word renderer.
//
// An input that begins like a ZIP package is read as one. Any other input is a set of XML parts
// separated by NUL bytes, packed under the part names that the first byte selects, so that the
// fuzzer can reach the XML readers without having to forge checksums.
#include <QByteArray>
#include <QList>
#include <zip.h>

#include "app/services/media/office_document.h"
#include "app/services/media/wendrix_document_renderer.h"
#include "app/utils/failures.h"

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
    const QList<QByteArray> parts = input.mid(1).split('\0');
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(target);
    zip_t *archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    for (int i = 0; i < parts.size() && i < 5; ++i) {
        zip_source_t *source = zip_source_buffer(archive, parts[i].constData(), zip_uint64_t(parts[i].size()), 0);
        const zip_int64_t index = zip_file_add(archive, kPartSets[set][i], source, 0);
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    zip_close(archive);
    zip_stat_t st;
    zip_source_stat(target, &st);
    QByteArray out(qsizetype(st.size), Qt::Uninitialized);
    zip_source_open(target);
    zip_source_read(target, out.data(), st.size);
    zip_source_close(target);
    zip_source_free(target);
    return out;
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

/*
 * Builds Office packages in memory for tests, along two routes. The XML builders wrap fragments in
 * the surrounding elements and namespaces, and the package builders pass the resulting parts to
 * zipPackage, where libzip writes a consistent archive. For archives libzip would not produce, the
 * entry helpers fill RawEntry records and rawZip lays them out byte by byte, taking sizes,
 * checksums and names as given. Fragments are inserted as they are, without XML escaping, so
 * callers pass markup and must escape special characters themselves.
 */
#include "tests/services/media/office_zip.h"

#include <QBuffer>
#include <QImage>
#include <QtEndian>
#include <stdexcept>
#include <zip.h>
#include <zlib.h>

#include "app/services/media/office_package.h"

namespace nestova::test {

namespace {

// The text is pasted into a start tag directly before its ">", so each declaration but the last
// ends in a space. Fragments may use just the prefixes declared here.
const char *const kWordNs =
    R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
    R"(xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" )"
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
    R"(xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture")";
const char *const kSlideNs =
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
    R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")";

// Zip fields are little-endian whatever the host is, so the value is converted before its bytes
// are appended.
void put16(QByteArray &out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void put32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// Method, time, date, CRC, sizes, name length and extra length: the same in a local header and in
// the central directory.
void putEntryFields(QByteArray &out, const RawEntry &e)
{
    put16(out, e.method);
    put16(out, 0);
    // A DOS date holds the month from bit 5 and the day in the low bits: 0x21 is 1 * 32 + 1, so 1
    // January 1980. Zero would mean month 0 and day 0.
    put16(out, 0x21);
    put32(out, e.crc);
    // The compressed size always matches the payload, so the archive layout stays readable. The
    // uncompressed size on the next line is whatever the entry claims, cut to 32 bits.
    put32(out, quint32(e.payload.size()));
    put32(out, quint32(e.declaredSize));
    put16(out, quint16(e.name.size()));
    put16(out, 0);
}

QByteArray deflateRaw(const QByteArray &data)
{
    z_stream z{};
    // Negative window bits select raw deflate with a 32 KiB window. Zip entries hold no zlib
    // header or trailer, so a positive value would give data that does not inflate as an entry.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound needs the initialized stream. With a buffer of that size, a single deflate call
    // with Z_FINISH completes the stream and no output loop is needed.
    QByteArray out(int(deflateBound(&z, uLong(data.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

} // namespace

// Names must be unique: libzip refuses to add a second entry of the same name, and that ends in
// the exception below. Duplicates need rawZip.
QByteArray zipPackage(const QList<ZipPart> &parts, ZipMethod method)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *target = zip_source_buffer_create(nullptr, 0, 0, &error);
    // Closing the archive releases its reference to the target. This extra one keeps the buffer
    // alive so that the finished bytes can be read afterwards.
    zip_source_keep(target);
    zip_t *archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("zipPackage: cannot open");
    for (const ZipPart &part : parts) {
        // libzip copies nothing until zip_close; the parts list outlives that.
        zip_source_t *source = zip_source_buffer(archive, part.data.constData(), zip_uint64_t(part.data.size()), 0);
        const QByteArray name = part.name.toUtf8();
        // On success the archive takes over the source; on failure it stays with the caller, which
        // is why the error branch frees it.
        const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            throw std::runtime_error("zipPackage: cannot add " + name.toStdString());
        }
        // Without this call an entry keeps libzip's default compression method.
        if (method == ZipMethod::Store)
            zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    // The part data is read and compressed here, so errors from writing appear at this point and
    // not when the parts are added.
    if (zip_close(archive) != 0)
        throw std::runtime_error("zipPackage: cannot close");
    zip_stat_t st;
    // The size is known only once the archive has been committed to the buffer. The final free
    // drops the reference kept above.
    zip_source_stat(target, &st);
    QByteArray out(qsizetype(st.size), Qt::Uninitialized);
    zip_source_open(target);
    zip_source_read(target, out.data(), st.size);
    zip_source_close(target);
    zip_source_free(target);
    return out;
}

// Reads through the package class under test and keeps the order of its entries, so a test can
// alter one part and pass the list back to zipPackage.
QList<ZipPart> partsOf(const QByteArray &package)
{
    OfficePackage source = OfficePackage::open(package);
    QList<ZipPart> parts;
    for (const auto &entry : source.entries())
        parts.append({entry.name, source.read(entry)});
    return parts;
}

// Local entries go straight to the output while the central directory grows in its own buffer, to
// be appended behind them. An entry costs 30 bytes plus name and payload locally and 46 plus name
// in the directory, and the end record takes 22. Nothing is checked, and fields wider than their
// slot are cut.
QByteArray rawZip(const QList<RawEntry> &entries)
{
    QByteArray out;
    QByteArray directory;
    for (const RawEntry &e : entries) {
        // Taken before the local header is written, because the directory must point at the
        // header's first byte. After one entry with a 1-byte name and a 2-byte payload the next
        // offset is 30 + 1 + 2 = 33.
        const quint32 offset = quint32(out.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0);
        putEntryFields(out, e);
        out += e.name;
        out += e.payload;

        put32(directory, 0x02014b50);
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, 0);
        // The same fields go into both records, so a false size or checksum is stated consistently
        // in each.
        putEntryFields(directory, e);
        // Comment length, disk number, internal and external attributes are all zero; the offset
        // of the local header closes the fixed part.
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, offset);
        directory += e.name;
    }
    const quint32 directoryOffset = quint32(out.size());
    out += directory;
    put32(out, 0x06054b50);
    // Two disk numbers come first, then the entry count for this disk and for the whole archive,
    // which are equal in a single-file package.
    put16(out, 0);
    put16(out, 0);
    put16(out, quint16(entries.size()));
    put16(out, quint16(entries.size()));
    put32(out, quint32(directory.size()));
    put32(out, directoryOffset);
    put16(out, 0);
    return out;
}

QByteArray padToSize(QList<RawEntry> entries, qsizetype size)
{
    // Padding stays under the entry limit by spreading over four entries.
    const qsizetype first = entries.size();
    // The pads are added empty first so that their headers and names are already counted when the
    // remainder is measured.
    for (int i = 0; i < 4; ++i)
        entries.append(RawEntry{"pad" + QByteArray::number(i), QByteArray(), 0, 0, 0});
    // Payload length does not change the size of any header, so adding exactly `rest` bytes
    // reaches the target. `size` must be no smaller than the package with its four empty pads,
    // which add 84 bytes each.
    const qsizetype rest = size - rawZip(entries).size();
    for (int i = 0; i < 4; ++i) {
        // The last pad takes what integer division leaves over: for a rest of 10 the lengths are
        // 2, 2, 2 and 4.
        const qsizetype length = i == 3 ? rest - 3 * (rest / 4) : rest / 4;
        entries[first + i].payload = QByteArray(length, '\0');
        entries[first + i].declaredSize = quint64(length);
        // The padding is stored, so its payload is also its content, and size and checksum must
        // agree with it for the entry to read back without error.
        entries[first + i].crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(entries[first + i].payload.constData()),
                                               uInt(length)));
    }
    return rawZip(entries);
}

// The checksum and declared size describe the data before compression, so the entry is valid until
// a test changes one of its fields.
RawEntry deflatedEntry(const QByteArray &name, const QByteArray &data)
{
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
    return RawEntry{name, deflateRaw(data), quint64(data.size()), 8, crc};
}

RawEntry declaredOnly(const QByteArray &name, quint64 declaredSize)
{
    // The payload is a complete deflate stream of no data, and 0 is the right checksum for that.
    // The declared size is therefore the only false field when it is not zero.
    return RawEntry{name, deflateRaw(QByteArray()), declaredSize, 8, 0};
}

// `mebibytes` should be at least 2, since two are written before the loop.
QByteArray zeroBomb(int mebibytes)
{
    // After a sync flush the compressor's state repeats, so one flushed mebibyte of zeros can be
    // copied as often as wanted.
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    const QByteArray zeros(1 << 20, '\0');
    // All calls share one stream, so the compressor's window carries over from chunk to chunk and
    // their order matters. A sync flush ends on a byte boundary, which lets separate outputs be
    // joined by plain concatenation.
    auto chunk = [&](int flush, bool withInput) {
        QByteArray out(1 << 16, Qt::Uninitialized);
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
        z.avail_in = withInput ? uInt(zeros.size()) : 0;
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = uInt(out.size());
        deflate(&z, flush);
        out.truncate(out.size() - qsizetype(z.avail_out));
        return out;
    };
    // The first chunk starts from an empty window, so it is used once and never repeated.
    QByteArray stream = chunk(Z_SYNC_FLUSH, true);
    chunk(Z_SYNC_FLUSH, true); // warms the window up: later chunks are identical
    const QByteArray steady = chunk(Z_SYNC_FLUSH, true);
    stream += chunk(Z_SYNC_FLUSH, true); // the second mebibyte, as the compressor wrote it
    // Two mebibytes are already in the stream, so counting starts at 2: for 5 the steady chunk is
    // appended three times.
    for (int i = 2; i < mebibytes; ++i)
        stream += steady;
    // Without input this writes just the final block, which an inflater needs to recognise the end
    // of the stream.
    stream += chunk(Z_FINISH, false);
    deflateEnd(&z);
    return stream;
}

QByteArray wordDocumentXml(const QString &bodyInner)
{
    return (QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document )")
            + QLatin1String(kWordNs) + QStringLiteral("><w:body>") + bodyInner
            + QStringLiteral("</w:body></w:document>"))
        .toUtf8();
}

QByteArray relationshipsXml(const QString &inner)
{
    return (QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>)"
                           R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)")
            + inner + QStringLiteral("</Relationships>"))
        .toUtf8();
}

QString relationship(const QString &id, const QString &target, bool external)
{
    // The three-argument form of arg replaces all markers in one pass, so a percent sign in the id
    // or target is not taken for a marker. The type is always that of an image.
    return QStringLiteral(R"(<Relationship Id="%1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="%2"%3/>)")
        .arg(id, target, external ? QStringLiteral(R"( TargetMode="External")") : QString());
}

QByteArray wordPackage(const QString &bodyInner, const QString &relationshipsInner, const QList<ZipPart> &extra)
{
    QList<ZipPart> parts{{QStringLiteral("word/document.xml"), wordDocumentXml(bodyInner)}};
    // A null string leaves the relationships part out, whereas an empty but non-null one writes a
    // part with no entries.
    if (!relationshipsInner.isNull())
        parts.append({QStringLiteral("word/_rels/document.xml.rels"), relationshipsXml(relationshipsInner)});
    parts += extra;
    return zipPackage(parts);
}

QString textParagraph(const QString &text)
{
    // The preserve attribute marks leading and trailing spaces in the text as significant.
    return QStringLiteral(R"(<w:p><w:r><w:t xml:space="preserve">%1</w:t></w:r></w:p>)").arg(text);
}

QString pictureRun(const QString &id, qint64 widthEmu)
{
    // arg fills the lowest-numbered marker first, so the id goes to r:embed even though the width
    // marker stands earlier in the text. The default width of 952500 EMU is 100 pixels at 96 DPI,
    // with 914400 EMU to the inch; the height is fixed.
    return QStringLiteral(R"(<w:r><w:drawing><wp:inline><wp:extent cx="%2" cy="952500"/><a:graphic><a:graphicData>)"
                          R"(<pic:pic><pic:blipFill><a:blip r:embed="%1"/></pic:blipFill></pic:pic>)"
                          R"(</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>)")
        .arg(id)
        .arg(widthEmu);
}

QByteArray slidesPackage(const QStringList &slideTrees, const QList<ZipPart> &extra)
{
    QString ids;
    QString rels;
    QList<ZipPart> parts;
    for (qsizetype i = 0; i < slideTrees.size(); ++i) {
        // Relationship numbers run apart from part numbers: the first slide has slide id 256,
        // relationship rId10 and part slide1.xml. Slide ids below 256 are not valid in
        // PresentationML.
        const QString rid = QStringLiteral("rId%1").arg(i + 10);
        ids += QStringLiteral(R"(<p:sldId id="%1" r:id="%2"/>)").arg(256 + i).arg(rid);
        rels += QStringLiteral(R"(<Relationship Id="%1" Type="slide" Target="slides/slide%2.xml"/>)").arg(rid).arg(i + 1);
        parts.append({QStringLiteral("ppt/slides/slide%1.xml").arg(i + 1),
                      (QStringLiteral("<p:sld ") + QLatin1String(kSlideNs) + QStringLiteral("><p:cSld><p:spTree>")
                       + slideTrees[i] + QStringLiteral("</p:spTree></p:cSld></p:sld>"))
                          .toUtf8()});
    }
    // Prepending the relationships and then the presentation puts presentation.xml first in the
    // package, followed by its relationships, the slides and the extra parts.
    parts.prepend({QStringLiteral("ppt/_rels/presentation.xml.rels"), relationshipsXml(rels)});
    parts.prepend({QStringLiteral("ppt/presentation.xml"),
                   (QStringLiteral("<p:presentation ") + QLatin1String(kSlideNs) + QStringLiteral("><p:sldIdLst>") + ids
                    + QStringLiteral("</p:sldIdLst></p:presentation>"))
                       .toUtf8()});
    parts += extra;
    return zipPackage(parts);
}

QString shape(const QString &paragraphs)
{
    return QStringLiteral("<p:sp><p:txBody>") + paragraphs + QStringLiteral("</p:txBody></p:sp>");
}

QByteArray workbookPackage(const QList<std::pair<QString, QString>> &sheets, const QStringList &sharedStrings)
{
    const QString ns = QStringLiteral(R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                                      R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")");
    QString sheetElements;
    QString rels;
    QList<ZipPart> parts;
    for (qsizetype i = 0; i < sheets.size(); ++i) {
        const auto &[name, data] = sheets[i];
        // A null name leaves the attribute out, while an empty one writes name="", so tests can
        // tell the two cases apart.
        const QString nameAttribute = name.isNull() ? QString() : QStringLiteral(R"( name="%1")").arg(name);
        // The second arg fills both uses of %2, so the sheet id and the relationship id share a
        // number: the first sheet has sheetId 1 and rId1.
        sheetElements += QStringLiteral(R"(<sheet%1 sheetId="%2" r:id="rId%2"/>)").arg(nameAttribute).arg(i + 1);
        rels += QStringLiteral(R"(<Relationship Id="rId%1" Type="worksheet" Target="worksheets/sheet%1.xml"/>)").arg(i + 1);
        parts.append({QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1),
                      (QStringLiteral("<worksheet ") + ns + QStringLiteral("><sheetData>") + data
                       + QStringLiteral("</sheetData></worksheet>"))
                          .toUtf8()});
    }
    parts.prepend({QStringLiteral("xl/_rels/workbook.xml.rels"), relationshipsXml(rels)});
    parts.prepend({QStringLiteral("xl/workbook.xml"),
                   (QStringLiteral("<workbook ") + ns + QStringLiteral("><sheets>") + sheetElements
                    + QStringLiteral("</sheets></workbook>"))
                       .toUtf8()});
    // With no shared strings the part is missing altogether, not written empty. The workbook
    // relationships list only the worksheets.
    if (!sharedStrings.isEmpty()) {
        QString si;
        for (const QString &s : sharedStrings)
            si += QStringLiteral("<si><t>%1</t></si>").arg(s);
        parts.append({QStringLiteral("xl/sharedStrings.xml"),
                      (QStringLiteral("<sst ") + ns + QStringLiteral(">") + si + QStringLiteral("</sst>")).toUtf8()});
    }
    return zipPackage(parts);
}

QByteArray pngImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file extension from which Qt could infer it.
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace nestova::test

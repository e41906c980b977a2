#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "app/utils/failures.h"
#include "tests/support/qt_printers.h"

namespace nestova::test {

// The message of the FormatException that `action` throws, or "<no failure>".
template<class Action>
QString failureOf(Action action)
{
    try {
        action();
    } catch (const FormatException &e) {
        return e.message();
    }
    return QStringLiteral("<no failure>");
}

// Office packages built by the tests themselves.
struct ZipPart {
    QString name;
    QByteArray data;
};

// A well-formed package written by libzip, deflated or stored.
enum class ZipMethod { Deflate, Store };
QByteArray zipPackage(const QList<ZipPart> &parts, ZipMethod method = ZipMethod::Deflate);

// The parts of a package, to change and write again.
QList<ZipPart> partsOf(const QByteArray &package);

// A package written byte by byte, for what libzip refuses to write: duplicate names, sizes that
// lie, data that does not inflate.
struct RawEntry {
    QByteArray name;
    QByteArray payload;      // as stored in the package
    quint64 declaredSize = 0; // the uncompressed size the directory states
    quint16 method = 8;       // 0 stored, 8 deflated
    quint32 crc = 0;
};
QByteArray rawZip(const QList<RawEntry> &entries);
// `entries` followed by stored padding entries, so that the package is exactly `size` bytes.
QByteArray padToSize(QList<RawEntry> entries, qsizetype size);
RawEntry deflatedEntry(const QByteArray &name, const QByteArray &data);
// An entry whose directory claims `declaredSize` without the data to back it.
RawEntry declaredOnly(const QByteArray &name, quint64 declaredSize);
// A deflate stream of `mebibytes` MiB of zeros, about a thousandth of that in size.
QByteArray zeroBomb(int mebibytes);

// Word-processing parts.
QByteArray wordDocumentXml(const QString &bodyInner);
QByteArray relationshipsXml(const QString &inner);
QString relationship(const QString &id, const QString &target, bool external = false);
// A document whose body holds `bodyInner`, with its relationships and further parts.
QByteArray wordPackage(const QString &bodyInner, const QString &relationshipsInner = QString(),
                       const QList<ZipPart> &extra = {});
// A paragraph with one run of text.
QString textParagraph(const QString &text);
// A run holding an inline picture of relationship `id`.
QString pictureRun(const QString &id, qint64 widthEmu = 952500);

// A presentation with the given slide bodies (shape-tree contents), in order.
QByteArray slidesPackage(const QStringList &slideTrees, const QList<ZipPart> &extra = {});
QString shape(const QString &paragraphs);

// A workbook: `sheets` of (name attribute or null, sheet data XML), and shared strings.
QByteArray workbookPackage(const QList<std::pair<QString, QString>> &sheets, const QStringList &sharedStrings = {});

// A solid PNG of the given size.
QByteArray pngImage(int width, int height);

} // namespace nestova::test

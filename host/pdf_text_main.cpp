// nestova-pdf-text: reads the text of a PDF's pages for the app's document search, in a process of
// its own. The PDF library runs one call at a time in a process, so the app reads page texts in
// a few of these side by side. It speaks the conversation of app/services/media/pdf_text_wire.h
// on its standard input and output and ends when its input closes.
#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QPdfDocument>
#include <QPdfSelection>
#include <cstdio>
#include <optional>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

#include "app/services/media/pdf_text_wire.h"

namespace {

using namespace nestova;

bool readExactly(char *into, qsizetype size)
{
    while (size > 0) {
        const size_t got = std::fread(into, 1, size_t(size), stdin);
        if (got == 0)
            return false;
        into += got;
        size -= qsizetype(got);
    }
    return true;
}

std::optional<qint32> readInt()
{
    qint32 le = 0;
    if (!readExactly(reinterpret_cast<char *>(&le), sizeof le))
        return std::nullopt;
    return qFromLittleEndian(le);
}

bool write(const QByteArray &bytes)
{
    return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size()) &&
           std::fflush(stdout) == 0;
}

} // namespace

int main(int argc, char **argv)
{
#ifdef Q_OS_WIN
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    QCoreApplication app(argc, argv);
    const std::optional<qint32> size = readInt();
    if (!size || *size < 0)
        return 2;
    QByteArray bytes(*size, Qt::Uninitialized);
    if (!readExactly(bytes.data(), bytes.size()))
        return 2;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument pdf;
    pdf.load(&buffer);
    const bool ready = pdf.status() == QPdfDocument::Status::Ready && pdf.pageCount() > 0;
    const qint32 pageCount = ready ? pdf.pageCount() : -1;
    if (!write(pdf_text_wire::encodeInt(pageCount)) || !ready)
        return ready ? 2 : 1;
    while (const std::optional<qint32> page = readInt()) {
        std::optional<QString> text;
        if (*page >= 0 && *page < pageCount)
            text = pdf.getAllText(*page).text();
        if (!write(pdf_text_wire::encodeAnswer(std::max<qint32>(*page, 0), text)))
            return 2;
    }
    return 0;
}

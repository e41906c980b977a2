/*
 * Builds test pictures in memory in two ways. Ordinary pictures go through QImage and its
 * encoders; blank PNGs are assembled chunk by chunk, with one row buffer fed to zlib again for
 * each line, so the full picture is never held in memory.
 */
#include "tests/support/image_fixtures.h"

#include <QBuffer>
#include <QImage>
#include <QtEndian>
#include <vector>
#include <zlib.h>

namespace nestova::test {

QByteArray encodedImage(QColor colour, QSize size, const char *format)
{
    // An opaque colour gets a format without alpha; any other alpha needs ARGB32 to be kept.
    QImage image(size, colour.alpha() == 255 ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

namespace {

// The length counts the data alone, while the CRC covers the type and the data: an empty IEND has
// length 0 but a CRC over four bytes.
void appendChunk(QByteArray &png, const char *type, const QByteArray &data)
{
    char length[4];
    qToBigEndian<quint32>(quint32(data.size()), length);
    png.append(length, 4);
    QByteArray body = QByteArray(type, 4) + data;
    png.append(body);
    char crc[4];
    qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))), crc);
    png.append(crc, 4);
}

QByteArray blankPng(QSize size, bool rgb)
{
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(size.width()), header.data());
    qToBigEndian<quint32>(quint32(size.height()), header.data() + 4);
    header[8] = rgb ? 8 : 1; // bit depth
    header[9] = rgb ? 2 : 0; // colour type: RGB or grey; no interlace
    // Each row: filter byte 0, then the samples (grey bits all set: white; RGB all zero: black).
    const int rowBytes = 1 + (rgb ? size.width() * 3 : (size.width() + 7) / 8);
    // For a width of 10, a grey row takes 1 + 17 / 8 = 3 bytes and an RGB row 1 + 30 = 31.
    std::vector<Bytef> row(rowBytes, rgb ? 0x00 : 0xFF);
    row[0] = 0;
    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    QByteArray compressed;
    std::vector<Bytef> out(64 * 1024);
    for (int y = 0; y < size.height(); ++y) {
        stream.next_in = row.data();
        stream.avail_in = uInt(row.size());
        const int flush = y + 1 == size.height() ? Z_FINISH : Z_NO_FLUSH;
        // A full output buffer may mean that more is waiting, so deflate runs again until it
        // leaves room. The last row passes Z_FINISH, which ends the stream.
        do {
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            deflate(&stream, flush);
            compressed.append(reinterpret_cast<const char *>(out.data()), qsizetype(out.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", compressed);
    appendChunk(png, "IEND", QByteArray());
    return png;
}

} // namespace

QByteArray blankOneBitPng(QSize size) { return blankPng(size, false); }

QByteArray blankRgbPng(QSize size) { return blankPng(size, true); }

} // namespace nestova::test

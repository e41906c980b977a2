/*
 * Builds 4x5 colour matrices for photo filters and adjustments, runs images through them, and
 * draws or exports the result. photoColorMatrix composes the filter, saturation and brightness
 * steps with multiply; applyColorMatrix runs the product over the pixels in fixed point, on
 * several threads for large images. paintPhoto crops, scales, filters and turns a photo onto a
 * painter, and exportEditedPhoto repeats that at falling sizes until the PNG fits. Apart from the
 * constant filter table, no state is kept between calls.
 */
#include "app/utils/photo_color_matrix.h"

#include <QBuffer>
#include <QColorSpace>
#include <QPainter>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

namespace nestova {

namespace {

// The three weights add up to 1, so a grey pixel keeps its value when it is reduced to its luma.
constexpr double kLumaRed = 0.2126;
constexpr double kLumaGreen = 0.7152;
constexpr double kLumaBlue = 0.0722;
constexpr int kExportLongestSide = 1600;

struct Filter {
    const char *name;
    ColorMatrix matrix;
};

// The names are both the labels listed by photoFilterNames and the lookup keys of
// photoFilterMatrix, matched exactly, case included.
const Filter kFilters[] = {
    {"Original", kIdentityColorMatrix},
    {"Warm", {1.08, 0, 0, 0, 5, /**/ 0, 1.02, 0, 0, 2, /**/ 0, 0, 0.9, 0, 0, /**/ 0, 0, 0, 1, 0}},
    {"Cool", {0.9, 0, 0, 0, 0, /**/ 0, 1.02, 0, 0, 2, /**/ 0, 0, 1.1, 0, 5, /**/ 0, 0, 0, 1, 0}},
    {"Vintage",
     {0.393, 0.769, 0.189, 0, 0, /**/ 0.349, 0.686, 0.168, 0, 0, /**/ 0.272, 0.534, 0.131, 0, 0, /**/ 0, 0, 0, 1, 0}},
    {"Black & white",
     {kLumaRed, kLumaGreen, kLumaBlue, 0, 0, /**/ kLumaRed, kLumaGreen, kLumaBlue, 0, 0, /**/ kLumaRed, kLumaGreen,
      kLumaBlue, 0, 0, /**/ 0, 0, 0, 1, 0}},
};

// Fixed point with 16 fraction bits: factors of up to about ±30 times 255 in four terms stay
// inside 32 bits, and whole-number integer arithmetic lets the compiler vectorise the loop.
constexpr int kFractionBits = 16;
constexpr qint32 kHalf = 1 << (kFractionBits - 1);

// For example, 1.08 becomes 70779, which is 1.08 * 65536 rounded.
inline qint32 toFixed(double value) { return qint32(std::lround(value * (1 << kFractionBits))); }

inline quint32 clampChannel(qint32 sum)
{
    // Adding half before the shift rounds to the nearest value: a sum standing for 100.5 gives
    // 101. Negative sums stay negative or reach 0 and are clamped to 0.
    const qint32 v = (sum + kHalf) >> kFractionBits;
    return quint32(std::clamp(v, 0, 255));
}

} // namespace

QStringList photoFilterNames()
{
    QStringList names;
    for (const Filter &filter : kFilters)
        names.append(QString::fromUtf8(filter.name));
    return names;
}

ColorMatrix photoFilterMatrix(const QString &filter)
{
    for (const Filter &f : kFilters) {
        if (filter == QLatin1String(f.name))
            return f.matrix;
    }
    return kIdentityColorMatrix;
}

ColorMatrix multiply(const ColorMatrix &a, const ColorMatrix &b)
{
    ColorMatrix out{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a[i * 5 + k] * b[k * 5 + j];
            out[i * 5 + j] = sum;
        }
        // Both matrices have an implied fifth row of 0 0 0 0 1, so the offset of b passes through
        // the factors of a before a's own is added. With factor 2 and offset 10 in a, and offset 5
        // in b, the result is 2 * 5 + 10 = 20.
        double offset = a[i * 5 + 4];
        for (int j = 0; j < 4; ++j)
            offset += a[i * 5 + j] * b[j * 5 + 4];
        out[i * 5 + 4] = offset;
    }
    return out;
}

ColorMatrix photoColorMatrix(const QString &filter, double brightness, double contrast, double intensity,
                             double saturation)
{
    const ColorMatrix f = photoFilterMatrix(filter);
    ColorMatrix blended{};
    // Intensity 0 gives the identity and 1 the full filter. Warm at 0.5 has a red factor of 1.04
    // and a red offset of 2.5.
    for (int i = 0; i < 20; ++i)
        blended[i] = kIdentityColorMatrix[i] + (f[i] - kIdentityColorMatrix[i]) * intensity;

    const double s = saturation;
    // Each colour row of the saturation matrix adds up to 1, so greys do not shift. Saturation 0
    // leaves the luma in all three channels, and 1 is the identity.
    const double e = kLumaRed * (1 - s), g = kLumaGreen * (1 - s), l = kLumaBlue * (1 - s);
    const ColorMatrix saturate{e + s, g, l, 0, 0, /**/ e, g + s, l, 0, 0, /**/ e, g, l + s, 0, 0, /**/ 0, 0, 0, 1, 0};

    const double c = contrast;
    // Contrast pivots on 128: a contrast of 1.5 gives an offset of -64, and 128 * 1.5 - 64 is 128
    // again. Brightness 0.1 then adds 25.5 to each colour channel.
    const double v = (1 - c) * 128 + brightness * 255;
    const ColorMatrix brightContrast{c, 0, 0, 0, v, /**/ 0, c, 0, 0, v, /**/ 0, 0, c, 0, v, /**/ 0, 0, 0, 1, 0};

    return multiply(brightContrast, multiply(saturate, blended));
}

QImage applyColorMatrix(const QImage &source, const ColorMatrix &matrix)
{
    // 32-bit pixels are read straight from the source into a new image, in one pass over the
    // memory; other formats are converted first.
    const bool direct = source.format() == QImage::Format_ARGB32 || source.format() == QImage::Format_RGB32;
    // Premultiplied pixels have to be converted too, because the offsets would come out wrong on
    // colours already scaled by alpha.
    const QImage input = direct ? source : source.convertToFormat(QImage::Format_ARGB32);
    if (input.isNull())
        return input;
    QImage image(input.size(), QImage::Format_ARGB32);
    if (image.isNull())
        return image;
    // The new image starts without the source's resolution, pixel ratio, colour space and texts,
    // so they are carried over by hand.
    image.setDotsPerMeterX(input.dotsPerMeterX());
    image.setDotsPerMeterY(input.dotsPerMeterY());
    image.setDevicePixelRatio(input.devicePixelRatio());
    image.setColorSpace(input.colorSpace());
    for (const QString &key : input.textKeys())
        image.setText(key, input.text(key));
    // An RGB32 pixel's top byte is opaque by definition, whatever the memory holds.
    const quint32 opaque = input.format() == QImage::Format_RGB32 ? 0xFF000000u : 0u;
    qint32 m[20];
    for (int i = 0; i < 20; ++i)
        m[i] = toFixed(matrix[i]);
    const int width = image.width();
    const int height = image.height();
    // The pointers are taken once, before any band starts, so the workers never call into a
    // QImage. Rows are reached through the stride because a row in memory can be longer than its
    // pixels.
    const uchar *const from = input.constBits();
    const qsizetype fromStride = input.bytesPerLine();
    uchar *const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    // Handles the rows from first up to, but not including, second. Bands never share a row, so
    // they can write without a lock.
    const auto filterRows = [&](const std::pair<int, int> &rows) {
        // Copies of their own: the pixels are written through a pointer that could alias the
        // matrix and the sizes, which would make the compiler reload them per pixel instead of
        // vectorising the loop.
        std::array<qint32, 20> k;
        std::copy(std::begin(m), std::end(m), k.begin());
        const int columns = width;
        const quint32 alpha = opaque;
        for (int y = rows.first; y < rows.second; ++y) {
            const auto *in = reinterpret_cast<const quint32 *>(from + y * fromStride);
            auto *line = reinterpret_cast<quint32 *>(bits + y * stride);
            for (int x = 0; x < columns; ++x) {
                const quint32 p = in[x] | alpha;
                const qint32 a = qint32(p >> 24);
                const qint32 r = qint32((p >> 16) & 0xFF);
                const qint32 g = qint32((p >> 8) & 0xFF);
                const qint32 b = qint32(p & 0xFF);
                // The inputs are whole numbers and the factors carry 16 fraction bits, so the sum
                // carries 16 as well and the offset can be added directly.
                const quint32 nr = clampChannel(k[0] * r + k[1] * g + k[2] * b + k[3] * a + k[4]);
                const quint32 ng = clampChannel(k[5] * r + k[6] * g + k[7] * b + k[8] * a + k[9]);
                const quint32 nb = clampChannel(k[10] * r + k[11] * g + k[12] * b + k[13] * a + k[14]);
                const quint32 na = clampChannel(k[15] * r + k[16] * g + k[17] * b + k[18] * a + k[19]);
                line[x] = (na << 24) | (nr << 16) | (ng << 8) | nb;
            }
        }
    };
    // A large photo is filtered in bands of rows on the worker pool; a small one at once.
    constexpr qint64 kPixelsPerBand = 256 * 1024;
    // A 1600 x 1200 image has 1,920,000 pixels and gives 7 bands; anything under two full bands'
    // worth stays on the calling thread.
    const int bands = int(std::clamp<qint64>(qint64(width) * height / kPixelsPerBand, 1, 64));
    std::vector<std::pair<int, int>> rows;
    rows.reserve(bands);
    // Multiplying before dividing makes the bands meet without gaps: 10 rows in 3 bands are 0-3,
    // 3-6 and 6-10. The 64-bit product cannot overflow.
    for (int i = 0; i < bands; ++i)
        rows.emplace_back(int(qint64(height) * i / bands), int(qint64(height) * (i + 1) / bands));
    // blockingMap returns after all bands are done, which the lambda needs because it refers to
    // locals of this function.
    if (bands == 1)
        filterRows(rows.front());
    else
        QtConcurrent::blockingMap(rows, filterRows);
    return image;
}

void paintPhoto(QPainter &canvas, QSize box, const QImage &image, const QRectF &crop, const ColorMatrix &matrix,
                int quarterTurns)
{
    // Brings negative turns into 0 to 3 as well: -1 becomes 3.
    const int turns = ((quarterTurns % 4) + 4) % 4;
    // The piece is drawn before the turn, so a quarter turn swaps its sides: a 200 x 300 box needs
    // a 300 x 200 drawing.
    const QSize drawing = (turns % 2) ? box.transposed() : box;
    // A fractional crop grows outward to whole pixels and is then cut to the image.
    const QRect source = crop.toAlignedRect().intersected(image.rect());
    if (drawing.isEmpty() || source.isEmpty())
        return;

    // Scale first and filter the few pixels that are drawn: the matrix works per pixel, so the
    // order does not change the colours of an opaque photo.
    QImage piece = source == image.rect() ? image : image.copy(source);
    if (piece.size() != drawing)
        piece = piece.scaled(drawing, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (matrix != kIdentityColorMatrix)
        piece = applyColorMatrix(piece, matrix);

    canvas.save();
    canvas.setRenderHint(QPainter::SmoothPixmapTransform);
    // Rotation about the origin swings the drawing out of the box, and the translation brings it
    // back. After 90 degrees it lies left of the origin by the box width, hence the shift to the
    // right.
    switch (turns) {
    case 1:
        canvas.translate(box.width(), 0);
        canvas.rotate(90);
        break;
    case 2:
        canvas.translate(box.width(), box.height());
        canvas.rotate(180);
        break;
    case 3:
        canvas.translate(0, box.height());
        canvas.rotate(-90);
        break;
    default:
        break;
    }
    canvas.drawImage(QRectF(QPointF(0, 0), QSizeF(drawing)), piece);
    canvas.restore();
}

int scaledSide(double side, double scale) { return std::max(1, int(std::lround(side * scale))); }

QByteArray exportEditedPhoto(const QImage &image, const QRectF &crop, const ColorMatrix &matrix, int quarterTurns,
                             qint64 maxBytes, int *attempts)
{
    if (attempts)
        *attempts = 0;
    const double longest = std::max(crop.width(), crop.height());
    // Written as a negation so that a longest side that is NaN is refused too.
    if (image.isNull() || !(longest > 0))
        throw std::runtime_error("Invalid image dimensions.");
    const bool odd = ((quarterTurns % 4) + 4) % 2;
    // An opaque photo is written without an alpha channel: a quarter smaller and quicker.
    const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    // Never above 1, so a small crop is not enlarged. A 4000 x 3000 crop starts at 0.4, which is
    // 1600 x 1200.
    double scale = std::min(1.0, kExportLongestSide / longest);
    while (true) {
        if (attempts)
            ++*attempts;
        const int w = scaledSide(crop.width(), scale);
        const int h = scaledSide(crop.height(), scale);
        const QSize size = odd ? QSize(h, w) : QSize(w, h);
        QImage rendered(size, format);
        if (rendered.isNull())
            throw std::runtime_error("Invalid image dimensions.");
        // A new QImage holds uninitialised memory, and paintPhoto draws nothing when the crop
        // misses the image.
        rendered.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the image is saved.
            QPainter painter(&rendered);
            paintPhoto(painter, size, image, crop, matrix, quarterTurns);
        }
        QByteArray png;
        {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            if (!rendered.save(&buffer, "PNG"))
                throw std::runtime_error("No image output");
        }
        // Frees the pixels before a further attempt allocates its own.
        rendered = QImage();
        if (png.isEmpty())
            throw std::runtime_error("No image output");
        if (png.size() <= maxBytes)
            return png;
        // Each attempt renders again from the original photo, so losses do not add up. Starting at
        // 0.4, the scales tried are 0.4, 0.3, 0.225, about 0.169 and about 0.127; the next, about
        // 0.095, ends in the exception.
        scale *= 0.75;
        if (!(scale > 0.1))
            throw std::runtime_error("Photo is too large");
    }
}

} // namespace nestova

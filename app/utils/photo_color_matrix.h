#pragma once

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <array>

class QPainter;

namespace nestova {

// Four rows (red, green, blue and alpha output) of five columns: the factors of the red, green,
// blue and alpha inputs, then an offset on the 0 to 255 scale.
using ColorMatrix = std::array<double, 20>;

inline constexpr ColorMatrix kIdentityColorMatrix{1, 0, 0, 0, 0, //
                                                  0, 1, 0, 0, 0, //
                                                  0, 0, 1, 0, 0, //
                                                  0, 0, 0, 1, 0};

// The filters of the photo editor, in the order the editor offers them.
QStringList photoFilterNames();
// The matrix of a filter by its name; an unknown name is the identity.
ColorMatrix photoFilterMatrix(const QString &filter);

// The matrix of a set of adjustments: the filter blended with the identity by `intensity`, then
// saturation, then brightness and contrast.
ColorMatrix photoColorMatrix(const QString &filter, double brightness, double contrast, double intensity,
                             double saturation);

// Composes two matrices so that `b` applies first and `a` second.
ColorMatrix multiply(const ColorMatrix &a, const ColorMatrix &b);

// Runs every pixel of `image` through `matrix`, on unpremultiplied ARGB with each channel
// rounded and clamped to 0..255. Returns an image in QImage::Format_ARGB32.
QImage applyColorMatrix(const QImage &image, const ColorMatrix &matrix);

// Draws the `crop` rectangle of `image` into a box of `box`, turned clockwise by `quarterTurns`
// and filtered through `matrix`. The preview and the export of the editor both draw with it.
void paintPhoto(QPainter &canvas, QSize box, const QImage &image, const QRectF &crop, const ColorMatrix &matrix,
                int quarterTurns);

// The side of a crop rectangle scaled for the export: rounded half away from zero, at least 1.
int scaledSide(double side, double scale);

// Renders and PNG-encodes the edited photo at the largest size not above 1600 px on its longer
// side whose PNG has at most `maxBytes` bytes, lowering the scale by a quarter per attempt while
// it stays above 0.1. Fails with std::runtime_error ("Invalid image dimensions.", "No image
// output", "Photo is too large"). `attempts`, when given, counts the renderings.
QByteArray exportEditedPhoto(const QImage &image, const QRectF &crop, const ColorMatrix &matrix, int quarterTurns,
                             qint64 maxBytes, int *attempts = nullptr);

} // namespace nestova

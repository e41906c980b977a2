/*
 * Measures how readable a colour is on a background, and finds the colour an icon is drawn in so
 * that it can be measured too. Channels are made linear, weighted into a luminance, and two
 * luminances give the ratio.
 */
#include "tests/support/contrast.h"

#include <QIcon>
#include <QImage>
#include <algorithm>
#include <cmath>

namespace nestova::test {

namespace {

double linearChannel(double value)
{
    // Linear near black, a power curve above: 0.03 gives about 0.0023 and 0.5 about 0.214.
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double relativeLuminance(const QColor &colour)
{
    return 0.2126 * linearChannel(colour.redF()) + 0.7152 * linearChannel(colour.greenF()) +
           0.0722 * linearChannel(colour.blueF());
}

} // namespace

double contrastRatio(QColor foreground, QColor background)
{
    const double alpha = foreground.alphaF();
    const QColor seen = QColor::fromRgbF(foreground.redF() * alpha + background.redF() * (1 - alpha),
                                         foreground.greenF() * alpha + background.greenF() * (1 - alpha),
                                         foreground.blueF() * alpha + background.blueF() * (1 - alpha));
    const double a = relativeLuminance(seen);
    const double b = relativeLuminance(background);
    // Black on white gives 1.05 / 0.05 = 21, equal colours give 1.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor glyphColour(const QIcon &icon, int size)
{
    const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
    QColor best;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The strict comparison keeps the first of equally opaque pixels.
            if (pixel.alpha() > 0 && (!best.isValid() || pixel.alpha() > best.alpha()))
                best = pixel;
        }
    return best;
}

} // namespace nestova::test

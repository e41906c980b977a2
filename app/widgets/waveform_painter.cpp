/*
 * Paints a row of rounded bars, centred on the middle line, whose heights come from summed sine
 * waves plus a little seeded noise. Painting asks for the heights anew each time and colours each
 * bar by its place relative to the progress.
 */
#include "app/widgets/waveform_painter.h"

#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <random>

namespace nestova {

// The absolute wave value is at most 0.95, so at a height of 40 the bars stay between 11.7 and
// about 31 px.
QList<double> WaveformPainter::barHeights(int count, double height)
{
    QList<double> heights;
    heights.reserve(count);
    std::mt19937 generator(42);
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / count;
        const double r = double(generator()) / 4294967296.0; // uniform in [0, 1)
        double g = 0.4 * std::sin(12 * t) + 0.3 * std::sin(25 * t) + 0.2 * std::sin(40 * t) + 0.1 * (r - 0.5);
        g = std::abs(g);
        heights << (0.7 * g + 0.3) * (0.8 * height - 3) + 3;
    }
    return heights;
}

void WaveformPainter::paint(QPainter &painter, QSizeF size) const
{
    // Only whole pitches count: a width of 102 gives 20 bars and leaves 2 px empty.
    const int count = int(std::floor(size.width() / kBarPitch));
    if (count <= 0)
        return;
    const QList<double> heights = barHeights(count, size.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / count;
        const double h = heights[i];
        // With 20 bars and progress 0.5, bars 0 to 10 are active, as bar 10 has t = 0.5.
        painter.setBrush(t <= progress ? activeColor : inactiveColor);
        painter.drawRoundedRect(QRectF(kBarPitch * i, (size.height() - h) / 2, kBarWidth, h), 1.5, 1.5);
    }
    painter.restore();
}

bool WaveformPainter::shouldRepaint(const WaveformPainter &old) const
{
    return old.progress != progress || old.activeColor != activeColor || old.inactiveColor != inactiveColor;
}

} // namespace nestova

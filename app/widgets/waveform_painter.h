#pragma once

#include <QColor>
#include <QSizeF>

class QPainter;

namespace nestova {

// The decorative waveform of a voice note: bars from a fixed formula with a steady jitter (the
// generator is seeded anew on every paint), played bars in the accent colour.
class WaveformPainter {
public:
    static constexpr int kBarPitch = 5;
    static constexpr double kBarWidth = 3;

    double progress = 0;
    QColor activeColor;
    QColor inactiveColor;

    void paint(QPainter &painter, QSizeF size) const;
    // Redraw only when what is drawn changed.
    bool shouldRepaint(const WaveformPainter &old) const;

    // The height of bar `index` of `count` in an area `height` high (for tests).
    static QList<double> barHeights(int count, double height);
};

} // namespace nestova

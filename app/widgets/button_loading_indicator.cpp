/*
 * Shows three bars inside a SkeletonPulse laid over the whole indicator. The inner Bars widget
 * keeps no geometry or colour: at each paint it asks its owner for barRects() and barColor(), so a
 * new size or colour needs only a repaint.
 */
#include "app/widgets/button_loading_indicator.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

#include "app/widgets/skeleton_pulse.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

constexpr double kBarWidth = 4;
constexpr double kBarSpace = 1.5; // on each side of each bar
constexpr double kIndicatorRadius = 3;
constexpr double kHeights[3] = {10, 16, 10};

class Bars : public QWidget {
public:
    explicit Bars(ButtonLoadingIndicator *owner) : m_owner(owner) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = QColor::fromRgba(m_owner->barColor());
        for (const QRectF &bar : m_owner->barRects()) {
            QPainterPath path;
            // Half the width caps the radius: a 4 px bar gets 2 rather than 3, which rounds its
            // ends fully, and shrunken bars keep that shape.
            const double radius = std::min(kIndicatorRadius, bar.width() / 2);
            path.addRoundedRect(bar, radius, radius);
            painter.fillPath(path, color);
        }
    }

private:
    ButtonLoadingIndicator *m_owner;
};

} // namespace

ButtonLoadingIndicator::ButtonLoadingIndicator(const QString &label, std::optional<QRgb> color, QWidget *parent)
    : QWidget(parent), m_color(color)
{
    setFixedSize(kBox);
    // Clicks on the bars go to the button beneath them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pulse = new SkeletonPulse(new Bars(this), this);
    // The indicator speaks for itself; the pulse's own "Loading" would repeat it.
    m_pulse->setAccessibleName(QString());
    layout->addWidget(m_pulse);
    setAccessibleName(label);
}

QRgb ButtonLoadingIndicator::barColor() const
{
    if (m_color)
        return *m_color;
    for (const QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        // The nearest button up the parent chain decides, and its enabled state picks the colour
        // group, so the bars match the label they stand for on a disabled button too.
        if (const auto *button = qobject_cast<const QAbstractButton *>(w))
            return button->palette().color(button->isEnabled() ? QPalette::Active : QPalette::Disabled,
                                           QPalette::ButtonText).rgba();
    }
    return ThemeScope::of(this).scheme.primary;
}

void ButtonLoadingIndicator::setBarColor(std::optional<QRgb> color)
{
    m_color = color;
    update();
    // The bars are painted by a nested child, so the descendants are asked to repaint as well.
    for (QWidget *child : findChildren<QWidget *>())
        child->update();
}

QList<QRectF> ButtonLoadingIndicator::barRects() const
{
    // Each bar takes 4 + 2 × 1.5 = 7 px, so the row is 21 × 16. In the 26 × 22 box the scale stays
    // 1, left is 2.5 and the bars start at x = 4, 11 and 18. In an 18 px square the scale is 18 /
    // 21, about 0.86.
    const double rowWidth = 3 * (kBarWidth + 2 * kBarSpace);
    const double rowHeight = *std::max_element(std::begin(kHeights), std::end(kHeights));
    // Scaled down (never up) to fit the box, and centred in it.
    const double scale = std::min({1.0, width() / rowWidth, height() / rowHeight});
    const double left = (width() - rowWidth * scale) / 2;
    const double centreY = height() / 2.0;
    QList<QRectF> bars;
    for (int i = 0; i < 3; ++i) {
        const double x = left + (i * (kBarWidth + 2 * kBarSpace) + kBarSpace) * scale;
        const double h = kHeights[i] * scale;
        bars.append(QRectF(x, centreY - h / 2, kBarWidth * scale, h));
    }
    return bars;
}

} // namespace nestova

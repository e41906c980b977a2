/*
 * Paints a rounded placeholder shape in an already mixed, opaque colour. The constructor turns the
 * optional width and the possibly infinite height into size policies and fixed sizes. At paint
 * time the fade comes from the enclosing SkeletonPulse, so the block keeps no animation state of
 * its own.
 */
#include "app/widgets/skeleton_block.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/widgets/skeleton_pulse.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

SkeletonBlock::SkeletonBlock(std::optional<double> width, double height, double radius, double opacity, QWidget *parent)
    : QWidget(parent), m_width(width), m_height(height), m_radius(radius), m_opacity(std::clamp(opacity, 0.0, 1.0))
{
    // Clicks go to whatever lies beneath the placeholder.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy policy(m_width ? QSizePolicy::Fixed : QSizePolicy::Expanding,
                       std::isinf(m_height) ? QSizePolicy::Expanding : QSizePolicy::Fixed);
    setSizePolicy(policy);
    if (m_width)
        setFixedWidth(int(std::lround(*m_width)));
    if (!std::isinf(m_height))
        setFixedHeight(int(std::lround(m_height)));
}

void SkeletonBlock::setShape(double radius, double opacity)
{
    m_radius = radius;
    m_opacity = std::clamp(opacity, 0.0, 1.0);
    update();
}

QRgb SkeletonBlock::fillColor(const ColorScheme &scheme, double opacity)
{
    const QColor over = QColor::fromRgba(scheme.onSurface);
    const QColor under = QColor::fromRgba(scheme.surface);
    // Mixes one channel: on-surface 0 over surface 255 at 0.14 gives 219.
    auto mix = [opacity](int top, int bottom) { return int(std::lround(top * opacity + bottom * (1 - opacity))); };
    return qRgb(mix(over.red(), under.red()), mix(over.green(), under.green()), mix(over.blue(), under.blue()));
}

QSize SkeletonBlock::sizeHint() const
{
    return QSize(m_width ? int(std::lround(*m_width)) : 0, std::isinf(m_height) ? 0 : int(std::lround(m_height)));
}

void SkeletonBlock::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Asked anew at each paint, so a pulse only has to request a repaint to change the fade.
    painter.setOpacity(SkeletonPulse::shapeOpacity(this));
    const QRectF area = rect();
    // Limits the corners to half the shorter side: radius 6 on a block 8 px high becomes 4.
    const double radius = std::min({m_radius, area.width() / 2, area.height() / 2});
    QPainterPath path;
    path.addRoundedRect(area, radius, radius);
    painter.fillPath(path, QColor::fromRgb(fillColor(ThemeScope::of(this).scheme, m_opacity)));
}

} // namespace nestova

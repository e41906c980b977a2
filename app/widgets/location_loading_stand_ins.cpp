/*
 * Draws a turning arc as icons and a map-shaped placeholder as a widget. The arc object holds only
 * an angle: each timer tick advances it and emits turned(), and whoever shows the arc must then
 * call icon() again, because an icon already handed out does not change.
 */
#include "app/widgets/location_loading_stand_ins.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "engine/clock.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

BusyArcStandIn::BusyArcStandIn(QObject *parent) : QObject(parent), m_timer(Clock::current().createTimer())
{
    connect(m_timer.get(), &ClockTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        Q_EMIT turned();
    });
}

// Defined here, where clock.h is included: the header only forward-declares ClockTimer, and the
// unique_ptr needs the complete type to delete it.
BusyArcStandIn::~BusyArcStandIn() = default;

void BusyArcStandIn::start()
{
    m_timer->start(std::chrono::milliseconds(80));
}

void BusyArcStandIn::stop()
{
    m_timer->stop();
}

QIcon BusyArcStandIn::icon(const QColor &color, int size) const
{
    // Twice the pixels at a ratio of 2: the drawing below still works in units of `size`.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 2.0);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const QRectF box(2, 2, size - 4, size - 4);
    // Angles are in sixteenths of a degree and count anticlockwise, so the minus sign makes the
    // arc turn clockwise.
    painter.drawArc(box, -m_angle * 16, 270 * 16);
    return QIcon(pixmap);
}

MapLoadingStandIn::MapLoadingStandIn(int count, QWidget *parent) : QWidget(parent), m_count(count)
{
    setAccessibleName(QStringLiteral("Loading"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MapLoadingStandIn::paintEvent(QPaintEvent *)
{
    const MaterialTheme theme = ThemeScope::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(theme.scheme.surfaceContainerHighest));
    const int lineHeight = 14;
    const int gap = 10;
    const int linesHeight = m_count * (lineHeight + gap);
    const int width = std::min(this->width() - 32, 360);
    // At 280 by 220 with two lines, the lines take 48 and the map 140, starting at 16. The floor
    // of 40 wins in a very low widget, even if the shapes then exceed it.
    const int mapHeight = std::max(40, std::min(this->height() - 32 - linesHeight, 200));
    const int top = (height() - mapHeight - linesHeight) / 2;
    const int left = (this->width() - width) / 2;
    painter.drawRoundedRect(QRectF(left, top, width, mapHeight), 14, 14);
    for (int i = 0; i < m_count; ++i) {
        const double lineWidth = width * (i % 2 == 0 ? 0.8 : 0.55);
        painter.drawRoundedRect(QRectF(left, top + mapHeight + gap + i * (lineHeight + gap), lineWidth, lineHeight), 7, 7);
    }
}

} // namespace nestova

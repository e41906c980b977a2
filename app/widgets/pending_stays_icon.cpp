/*
 * Draws an icon glyph with a count badge over its upper right. The shared counter's change signal
 * leads to sync, which renews the accessible name and schedules a repaint; painting reads the
 * count afresh, so no copy of it is kept here.
 */
#include "app/widgets/pending_stays_icon.h"

#include <QPainter>

#include "app/config/campus_palette.h"
#include "app/providers/pending_applications.h"
#include "engine/app_fonts.h"

namespace nestova {

PendingStaysIcon::PendingStaysIcon(QColor colour, int size, QString icon, QWidget *parent)
    : QWidget(parent), m_pending(&PendingApplications::shared()), m_glyph(AppFonts::iconGlyph(icon)), m_iconFont(AppFonts::iconFont(size)), m_colour(colour),
      m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_pending.data(), &IntValueNotifier::changed, this, [this] { sync(); });
    // The signal reports only later changes, so the present count is taken over once here.
    sync();
}

QString PendingStaysIcon::badgeLabel(qint64 count)
{
    if (count < 1)
        return {};
    return count > 999 ? QStringLiteral("999+") : QString::number(count);
}

QString PendingStaysIcon::accessibleLabel(qint64 count)
{
    return count >= 1 ? QString::number(count) + QStringLiteral(" pending stay applications") : QString();
}

qint64 PendingStaysIcon::count() const
{
    // If the counter has been destroyed the count is 0, which hides the badge.
    return m_pending ? m_pending->value() : 0;
}

void PendingStaysIcon::setColour(QColor colour)
{
    m_colour = colour;
    update();
}

void PendingStaysIcon::sync()
{
    setAccessibleName(accessibleLabel(count()));
    updateGeometry();
    update();
}

QSize PendingStaysIcon::sizeHint() const
{
    // Room for a wide badge over the icon's top right corner.
    return QSize(m_size + m_size / 2 + 8, m_size + 8);
}

void PendingStaysIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect icon((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
    painter.setFont(m_iconFont);
    painter.setPen(m_colour);
    painter.drawText(icon, Qt::AlignCenter, m_glyph);
    if (!isBadgeVisible())
        return;
    QFont labelFont = font();
    labelFont.setPixelSize(qMax(8, m_size / 2 - 2));
    labelFont.setBold(true);
    const QString text = badgeText();
    const int badgeHeight = labelFont.pixelSize() + 4;
    // Never narrower than high, so a single digit sits in a circle and longer labels widen into a
    // pill.
    const int badgeWidth = qMax(badgeHeight, QFontMetrics(labelFont).horizontalAdvance(text) + 8);
    // Starts over the icon's right third, but moves left when the label would run past the
    // widget's edge. At size 24 and the hinted width of 44, icon.right() is 33, so the badge
    // starts at 25; one 34 wide starts at 10.
    const int left = qMin(icon.right() - m_size / 3, width() - badgeWidth);
    const QRectF badge(qMax(0, left), qMax(0, icon.top() - badgeHeight / 3), badgeWidth, badgeHeight);
    painter.setPen(Qt::NoPen);
    const CampusPalette palette = CampusPalette::of(this);
    painter.setBrush(QColor::fromRgba(palette.countBadge()));
    painter.drawRoundedRect(badge, badgeHeight / 2.0, badgeHeight / 2.0);
    painter.setFont(labelFont);
    painter.setPen(QColor::fromRgba(palette.onCountBadge()));
    painter.drawText(badge, Qt::AlignCenter, text);
}

} // namespace nestova

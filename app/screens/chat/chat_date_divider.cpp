/*
 * Turns a timestamp into a day label once, at construction, and paints that label in a rounded box
 * on request. The label stays as worked out against the day passed in, so a new day takes a new
 * divider.
 */
#include "app/screens/chat/chat_date_divider.h"

#include <QFontMetrics>
#include <QPainter>

#include "app/utils/chat_days.h"
#include "engine/app_fonts.h"
#include "engine/theme/material_theme.h"

namespace nestova {

ChatDateDivider::ChatDateDivider(const QString &createdAt, const QDate &today) : m_label(chatDayLabel(createdAt, today))
{
}

void ChatDateDivider::paint(QPainter &painter, const QRect &area, const MaterialTheme &theme) const
{
    if (isEmpty())
        return;
    QFont font(AppFonts::textFamily());
    font.setPixelSize(kTextSize);
    const int textWidth = QFontMetrics(font).horizontalAdvance(m_label);
    // With an area from x 0, 400 wide, and a 40 px label: centre 199, left edge 199 - 20 - 12 =
    // 167, width 64.
    const QRect box(area.center().x() - textWidth / 2 - kPadding, area.y() + kMargin, textWidth + 2 * kPadding, kBoxHeight);
    painter.save();
    painter.setFont(font);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(theme.scheme.surfaceContainerHigh));
    painter.drawRoundedRect(box, kRadius, kRadius);
    painter.setPen(QColor::fromRgba(theme.scheme.onSurfaceVariant));
    painter.drawText(box, Qt::AlignCenter, m_label);
    painter.restore();
}

} // namespace nestova

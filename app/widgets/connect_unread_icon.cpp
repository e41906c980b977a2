#include "app/widgets/connect_unread_icon.h"

#include <QPainter>

#include "engine/app_fonts.h"

namespace nestova {

ConnectUnreadIcon::ConnectUnreadIcon(QString icon, QColor colour, int size, ConnectUnread::Fetch fetch,
                                     QWidget *parent)
    : QWidget(parent), m_glyph(AppFonts::iconGlyph(icon)), m_iconFont(AppFonts::iconFont(size)), m_colour(colour),
      m_size(size)
{
    if (fetch)
        m_own = std::make_unique<ConnectUnread>(std::move(fetch));
    m_counter = m_own ? m_own.get() : &ConnectUnread::shared();
    connect(m_counter, &IntValueNotifier::changed, this, qOverload<>(&QWidget::update));
    m_counter->attach();
}

ConnectUnreadIcon::~ConnectUnreadIcon()
{
    if (m_counter)
        m_counter->detach();
}

QString ConnectUnreadIcon::badgeLabel(qint64 count)
{
    if (count <= 0)
        return {};
    return count < 100 ? QString::number(count) : QStringLiteral("99+");
}

bool ConnectUnreadIcon::isBadgeVisible() const
{
    return count() > 0;
}

QString ConnectUnreadIcon::badgeText() const
{
    return badgeLabel(count());
}

QSize ConnectUnreadIcon::sizeHint() const
{
    // Room for the badge that overhangs the icon's top right corner.
    return QSize(m_size + m_size / 2, m_size + m_size / 4);
}

void ConnectUnreadIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect iconRect(0, m_size / 4, m_size, m_size);
    painter.setFont(m_iconFont);
    painter.setPen(m_colour);
    painter.drawText(iconRect, Qt::AlignCenter, m_glyph);

    if (!isBadgeVisible())
        return;
    QFont labelFont = font();
    labelFont.setPixelSize(qMax(8, m_size / 2 - 1));
    labelFont.setBold(true);
    const QString label = badgeText();
    const int height = labelFont.pixelSize() + 4;
    const int width = qMax(height, QFontMetrics(labelFont).horizontalAdvance(label) + 8);
    const QRectF badge(iconRect.right() - width / 2.0, 0, width, height);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Highlight));
    painter.drawRoundedRect(badge, height / 2.0, height / 2.0);
    painter.setFont(labelFont);
    painter.setPen(palette().color(QPalette::HighlightedText));
    painter.drawText(badge, Qt::AlignCenter, label);
}

} // namespace nestova

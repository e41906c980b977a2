#include "app/widgets/connect_unread_icon.h"

#include <QPainter>

#include "engine/app_fonts.h"

namespace nestova {

ConnectUnreadIcon::ConnectUnreadIcon(QString icon, QColor colour, int size, ConnectUnread::Fetch fetch,
                                     QWidget *parent)
    : QWidget(parent), m_glyph(AppFonts::iconGlyph(icon)), m_iconFont(AppFonts::iconFont(size)), m_colour(colour),
      m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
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
    // The icon in the middle of a square as large as the app bar's icon buttons (40 for a 24 px
    // icon), so that it lines up with them; the badge stays inside the square.
    const int side = m_size + 2 * (m_size / 3);
    return QSize(side, side);
}

void ConnectUnreadIcon::setColour(QColor colour)
{
    m_colour = colour;
    update();
}

QRect ConnectUnreadIcon::iconRect() const
{
    return QRect((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
}

QFont ConnectUnreadIcon::badgeFont() const
{
    QFont labelFont = font();
    labelFont.setPixelSize(qMax(8, m_size / 2 - 1));
    labelFont.setBold(true);
    return labelFont;
}

QRect ConnectUnreadIcon::badgeRect() const
{
    if (!isBadgeVisible())
        return {};
    const QFont labelFont = badgeFont();
    const QRect icon = iconRect();
    const int height = labelFont.pixelSize() + 4;
    const int width = qMax(height, QFontMetrics(labelFont).horizontalAdvance(badgeText()) + 8);
    // Over the icon's top right corner; a wide label grows to the left rather than past the edge.
    constexpr int kInset = 2;
    const int left = std::max(0, std::min(icon.right() - m_size / 3 + 1, this->width() - kInset - width));
    const int top = std::max(0, icon.top() - height / 2);
    return QRect(left, top, width, height);
}

void ConnectUnreadIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(m_iconFont);
    painter.setPen(m_colour);
    painter.drawText(iconRect(), Qt::AlignCenter, m_glyph);

    const QRectF badge = badgeRect();
    if (badge.isEmpty())
        return;
    const qreal radius = badge.height() / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Highlight));
    painter.drawRoundedRect(badge, radius, radius);
    painter.setFont(badgeFont());
    painter.setPen(palette().color(QPalette::HighlightedText));
    painter.drawText(badge, Qt::AlignCenter, badgeText());
}

} // namespace nestova

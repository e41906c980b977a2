/*
 * Paints a one-line label on a rounded fill and works out its own size from its font. Changing the
 * text or weight asks the layout for a new size, while a colour or radius change only repaints.
 * Drawing goes through the same eliding that callers can query, so both agree.
 */
#include "app/widgets/card_chip.h"

#include <QFontMetrics>
#include <QPainter>
#include <cmath>

#include "engine/app_fonts.h"

namespace nestova {

CardChip::CardChip(QWidget *parent) : QWidget(parent), m_font(AppFonts::textFamily())
{
    m_font.setPixelSize(kPixelSize);
    m_font.setWeight(QFont::Bold);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CardChip::setText(const QString &text)
{
    // Setting the same text again costs neither a layout pass nor a repaint.
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void CardChip::setColours(QRgb fill, QRgb textColour)
{
    m_fill = fill;
    m_textColour = textColour;
    update();
}

void CardChip::setRadius(int radius)
{
    m_radius = radius;
    update();
}

void CardChip::setWeight(QFont::Weight weight)
{
    m_font.setWeight(weight);
    updateGeometry();
    update();
}

int CardChip::textWidth() const
{
    // Rounded up: a fraction of a pixel short already cuts the last letter.
    return int(std::ceil(QFontMetricsF(m_font).horizontalAdvance(m_text)));
}

QSize CardChip::sizeHint() const
{
    const QFontMetrics metrics(m_font);
    return {textWidth() + 2 * kHorizontalPadding, metrics.height() + 2 * kVerticalPadding};
}

QString CardChip::shownText() const
{
    // A width below the two paddings makes this negative, hence the clamp to 0 when eliding.
    const int room = width() - 2 * kHorizontalPadding;
    if (textWidth() <= room)
        return m_text;
    return QFontMetrics(m_font).elidedText(m_text, Qt::ElideRight, std::max(0, room));
}

void CardChip::placeAt(int left, int bottom, int maxWidth)
{
    const QSize hint = sizeHint();
    // With a hint of 80 by 24, a bottom of 200 and a maximum of 60, the chip lands at y 176, 60
    // wide and 24 high.
    setGeometry(left, bottom - hint.height(), std::max(0, std::min(hint.width(), maxWidth)), hint.height());
}

void CardChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(m_fill));
    // Capped at half the height: a radius of 10 on a chip 16 high becomes 8.
    const double radius = std::min<double>(m_radius, height() / 2.0);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    painter.setFont(m_font);
    painter.setPen(QColor::fromRgba(m_textColour));
    // The text was cut to the room already; a rounding pixel may run into the padding.
    painter.drawText(rect().adjusted(kHorizontalPadding, 0, -kHorizontalPadding, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                     shownText());
}

} // namespace nestova

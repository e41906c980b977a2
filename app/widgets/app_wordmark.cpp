/*
 * Paints the two halves of a word side by side on one baseline, each with its own pen. Sizing and
 * painting share wordmarkFont(), leadingPart() and trailingPart(), so the space asked of a layout
 * agrees with the drawn glyphs.
 */
#include "app/widgets/app_wordmark.h"

#include <QFontMetricsF>
#include <QPainter>

#include "app/config/campus_palette.h"
#include "engine/app_fonts.h"

namespace nestova {

AppWordmark::AppWordmark(double size, QWidget *parent)
    : QWidget(parent), m_size(size)
{
    setObjectName(QStringLiteral("appWordmark"));
    setAccessibleName(leadingPart() + trailingPart());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void AppWordmark::setColours(QRgb leading, QRgb trailing)
{
    m_leading = leading;
    m_trailing = trailing;
    update();
}

QRgb AppWordmark::leadingColour() const
{
    // A colour given to setColours wins; without one the palette is asked at each call, so no
    // stored colour goes stale after a theme change.
    return m_leading.value_or(CampusPalette::of(this).wordmarkLeading());
}

QRgb AppWordmark::trailingColour() const
{
    return m_trailing.value_or(CampusPalette::of(this).wordmarkTrailing());
}

QString AppWordmark::leadingPart()
{
    return QStringLiteral("Nest");
}

QString AppWordmark::trailingPart()
{
    return QStringLiteral("ova");
}

QFont AppWordmark::wordmarkFont() const
{
    QFont font = AppFonts::brandFont(qRound(m_size), 900);
    // QFont accepts only pixel sizes above zero, so a size that rounds to 0 becomes 1.
    font.setPixelSize(qMax(1, qRound(m_size)));
    font.setLetterSpacing(QFont::AbsoluteSpacing, kLetterSpacing);
    return font;
}

QSize AppWordmark::sizeHint() const
{
    const QFontMetricsF metrics(wordmarkFont());
    // Widths are fractional: rounding up and adding 2 px keeps the last letter inside the widget.
    return QSize(qCeil(metrics.horizontalAdvance(leadingPart() + trailingPart())) + 2, qCeil(metrics.height()));
}

void AppWordmark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = wordmarkFont();
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const double baseline = (height() - metrics.height()) / 2 + metrics.ascent();
    // Read here: every theme change repaints.
    painter.setPen(QColor::fromRgba(leadingColour()));
    painter.drawText(QPointF(0, baseline), leadingPart());
    painter.setPen(QColor::fromRgba(trailingColour()));
    // The advance of the first part includes its letter spacing, 4 × -0.7 = -2.8 px, so the seam
    // is spaced like the other letters.
    painter.drawText(QPointF(metrics.horizontalAdvance(leadingPart()), baseline), trailingPart());
}

} // namespace nestova

/*
 * Draws a translucent badge with a play icon and a shortened view count. The constructor replaces
 * a count that is not finite with 0 and formats the text once; sizeHint() and paintEvent() then
 * use that text with the same font and paddings, so the two have to be changed together.
 */
#include "app/widgets/post_view_count.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "app/utils/number_text.h"
#include "engine/app_fonts.h"

namespace nestova {

namespace {

constexpr int kViewIconSize = 18;
constexpr int kViewGap = 2;
constexpr int kViewPadX = 6;
constexpr int kViewPadY = 3;
constexpr double kViewRadius = 6;

// `quotient` to one decimal, rounding its exact binary value with halves up, ".0" dropped.
// printf rounds halves to even and double arithmetic on q * 10 can round across the midpoint,
// so the comparison with the midpoint is made by fused multiply-adds, which round only once.
QString oneDecimal(double quotient)
{
    // The product is itself rounded, so the floor can be one off; the next two tests correct it
    // until tenths <= quotient * 10 < tenths + 1.
    double tenths = std::floor(quotient * 10);
    if (std::fma(quotient, 10, -tenths) < 0)
        tenths -= 1;
    else if (std::fma(quotient, 10, -(tenths + 1)) >= 0)
        tenths += 1;
    // 1250 gives exactly 1.25, so 12 becomes 13 and the text is 1.3. 1150 gives a double just
    // below 1.15, so it stays at 11 and the text is 1.1.
    if (std::fma(quotient, 10, -(tenths + 0.5)) >= 0)
        tenths += 1;
    const qint64 whole = qint64(tenths);
    QString text = QString::number(whole / 10);
    if (whole % 10 != 0)
        text += QLatin1Char('.') + QString::number(whole % 10);
    return text;
}

QFont viewCountFont()
{
    QFont font(AppFonts::textFamily());
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

QString PostViewCount::format(double count)
{
    if (!std::isfinite(count))
        return QStringLiteral("0");
    if (count >= 1'000'000)
        return oneDecimal(count / 1'000'000) + QLatin1Char('M');
    if (count >= 1'000)
        return oneDecimal(count / 1'000) + QLatin1Char('K');
    // Fractions are dropped, not rounded: 999.9 gives 999.
    return QString::number(qint64(std::trunc(count)));
}

PostViewCount::PostViewCount(double count, QWidget *parent)
    : QWidget(parent), m_count(std::isfinite(count) ? count : 0), m_text(format(m_count))
{
    // Passes on the whole count, not the shortened text: 1250 rather than 1.3K.
    setAccessibleName(countedText(qint64(std::trunc(m_count)), QStringLiteral("view"), QStringLiteral("views")));
    setAttribute(Qt::WA_TranslucentBackground);
}

QSize PostViewCount::sizeHint() const
{
    const QFontMetrics metrics(viewCountFont());
    return {kViewPadX * 2 + kViewIconSize + kViewGap + metrics.horizontalAdvance(m_text),
            kViewPadY * 2 + std::max(kViewIconSize, metrics.height())};
}

void PostViewCount::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath badge;
    badge.addRoundedRect(QRectF(rect()), kViewRadius, kViewRadius);
    // 255 * 0.54 is 137.7, rounded to an alpha of 138.
    painter.fillPath(badge, QColor(0, 0, 0, qRound(255 * 0.54)));
    painter.setPen(Qt::white);
    painter.setFont(AppFonts::iconFont(kViewIconSize));
    const QRect iconRect(kViewPadX, (height() - kViewIconSize) / 2, kViewIconSize, kViewIconSize);
    painter.drawText(iconRect, Qt::AlignCenter, AppFonts::iconGlyph(QStringLiteral("play_circle_outline")));
    painter.setFont(viewCountFont());
    // The text starts at 23 + 1 + 2 = 26. The rectangle runs past the right edge, which does not
    // matter for left-aligned text.
    const QRect textRect(iconRect.right() + 1 + kViewGap, 0, width(), height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

} // namespace nestova

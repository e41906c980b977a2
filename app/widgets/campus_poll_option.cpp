/*
 * Paints one poll option as a single button and turns vote counts into a share, a percentage and a
 * text. The counts and the selected state are fixed by the constructor; a click only runs the
 * callback, and the check mark does not flip by itself. heightForWidth and paintEvent each work
 * out the label height from the same fonts, paddings and gaps, so a change to one has to be made
 * in the other or the contents no longer fit the measured height.
 */
#include "app/widgets/campus_poll_option.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "app/config/campus_palette.h"
#include "engine/app_fonts.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

constexpr int kOptionPadding = 14;
constexpr int kOptionMark = 22;
constexpr int kOptionBar = 6;

// Shared by measuring and painting, so that the label wraps at the same words in both.
QFont optionLabelFont(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(15);
    font.setBold(true);
    return font;
}

QFont optionSmallFont(const QFont &base, bool bold = false)
{
    QFont font = base;
    font.setPixelSize(12);
    font.setBold(bold);
    return font;
}

} // namespace

CampusPollOption::CampusPollOption(QString label, int votes, int total, bool selected, std::function<void()> onTap,
                                   QWidget *parent)
    : QAbstractButton(parent), m_label(std::move(label)), m_votes(votes), m_total(total), m_selected(selected),
      m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("CampusPollOption"));
    setCheckable(true);
    setChecked(m_selected);
    // Tests the member, since the parameter has been moved from by now. A disabled button sends no
    // clicks, and the cursor and focus policy below follow the same test.
    setEnabled(bool(m_onTap));
    setText(m_label);
    setAccessibleName(m_label);
    setAccessibleDescription(countText(m_votes, m_total));
    setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(m_onTap ? Qt::StrongFocus : Qt::NoFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onTap)
            m_onTap();
    });
}

// A total below 1 gives 0 and so avoids a division by zero. The clamp covers counts that do not
// agree: 5 votes of 3 give 1.0, not 1.67.
double CampusPollOption::share(int votes, int total)
{
    if (total < 1)
        return 0.0;
    return std::clamp(double(votes) / double(total), 0.0, 1.0);
}

// One vote of 8 is 12.5 and gives 13; 3 of 7 is 42.86 and gives 43. Each option is rounded on its
// own, so the options of a poll need not add up to 100: three equal shares give 33 each, 99 in
// all.
int CampusPollOption::percent(int votes, int total)
{
    // std::round rounds halves away from zero; the small nudge keeps 12.5 from landing at
    // 12.499999 after the division.
    const double value = share(votes, total) * 100.0;
    return int(std::round(value + (value >= 0 ? 1e-9 : -1e-9)));
}

QString CampusPollOption::countText(int votes, int total)
{
    return QString::number(votes) + (votes == 1 ? QStringLiteral(" vote") : QStringLiteral(" votes")) +
           QStringLiteral(" \u00b7 ") + QString::number(percent(votes, total)) + QLatin1Char('%');
}

int CampusPollOption::heightForWidth(int width) const
{
    const QFontMetrics label(optionLabelFont(font()));
    // What is left beside the mark: a card 320 wide has 320 - 28 - 22 - 10 = 260 px for the label.
    // The 10000 px high box below leaves the wrapped text free to grow.
    const int textWidth = std::max(width - 2 * kOptionPadding - kOptionMark - 10, 1);
    const int labelHeight =
        std::max(label.boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, m_label).height(), kOptionMark);
    const int small = QFontMetrics(optionSmallFont(font())).height();
    // Follows the steps of paintEvent from top to bottom: padding, label, gap, bar, gap, counts,
    // padding. A 22 px label with 15 px counts makes 89.
    return kOptionPadding + labelHeight + 10 + kOptionBar + 8 + small + kOptionPadding;
}

QSize CampusPollOption::sizeHint() const
{
    return QSize(320, heightForWidth(320));
}

void CampusPollOption::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const MaterialTheme theme = ThemeScope::of(this);
    const CampusPalette palette = CampusPalette::fromTheme(theme);
    const QColor primary = QColor::fromRgba(theme.scheme.primary);
    const QColor muted = QColor::fromRgba(palette.muted());

    const qreal outline = m_selected ? 2.0 : 1.0;
    QPainterPath card;
    // Inset by half the pen, so the 1 or 2 px outline lies wholly inside the widget.
    card.addRoundedRect(QRectF(rect()).adjusted(outline / 2, outline / 2, -outline / 2, -outline / 2), 16, 16);
    painter.fillPath(card, QColor::fromRgba(m_selected ? palette.selected() : theme.scheme.surface));
    painter.setPen(QPen(m_selected ? primary : QColor::fromRgba(palette.border()), outline));
    painter.drawPath(card);
    if (hasFocus()) {
        painter.setPen(QPen(primary, 1, Qt::DashLine));
        // The radius is the card's 16 less the 3 px inset, which keeps the focus ring parallel to
        // the edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 13, 13);
    }

    const int left = kOptionPadding;
    const int inner = width() - 2 * kOptionPadding;
    const QFont labelFont = optionLabelFont(font());
    const int textLeft = left + kOptionMark + 10;
    const int textWidth = std::max(inner - kOptionMark - 10, 1);
    const int labelHeight = std::max(
        QFontMetrics(labelFont).boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, m_label).height(), kOptionMark);
    const QIcon mark = AppFonts::icon(m_selected ? QStringLiteral("check_circle") : QStringLiteral("radio_button_unchecked"),
                                      m_selected ? primary : muted, kOptionMark);
    // Centres the mark on the first 30 px of the label at most, so it stays by the first lines of
    // a long one: a 60 px label moves it down by 4, a 22 px label by 0.
    mark.paint(&painter, QRect(left, kOptionPadding + (std::min(labelHeight, 30) - kOptionMark) / 2, kOptionMark, kOptionMark));
    painter.setFont(labelFont);
    painter.setPen(QColor::fromRgba(theme.scheme.onSurface));
    painter.drawText(QRect(textLeft, kOptionPadding, textWidth, labelHeight), Qt::TextWordWrap | Qt::AlignVCenter, m_label);

    int y = kOptionPadding + labelHeight + 10;
    QPainterPath track;
    track.addRoundedRect(QRectF(left, y, inner, kOptionBar), kOptionBar / 2.0, kOptionBar / 2.0);
    painter.fillPath(track, QColor::fromRgba(palette.chrome()));
    // Uses the unrounded share, so the bar can differ slightly from the printed percentage. With
    // 292 px inside, 3 of 7 votes fill about 125.
    const double filled = share(m_votes, m_total) * inner;
    if (filled > 0) {
        QPainterPath bar;
        bar.addRoundedRect(QRectF(left, y, filled, kOptionBar), kOptionBar / 2.0, kOptionBar / 2.0);
        painter.fillPath(bar, primary);
    }
    y += kOptionBar + 8;
    const QFont small = optionSmallFont(font());
    const QString counts = countText(m_votes, m_total);
    painter.setFont(small);
    painter.setPen(muted);
    const int smallHeight = QFontMetrics(small).height();
    painter.drawText(QRect(left, y, inner, smallHeight), Qt::AlignLeft | Qt::AlignVCenter, counts);
    if (m_selected) {
        const QFont bold = optionSmallFont(font(), true);
        painter.setFont(bold);
        painter.setPen(primary);
        // Measured in the regular font the counts were drawn with, not the bold one now set on the
        // painter.
        const int x = left + QFontMetrics(small).horizontalAdvance(counts) + 12;
        painter.drawText(QRect(x, y, std::max(inner - (x - left), 1), smallHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("Your vote"));
    }
}

} // namespace nestova

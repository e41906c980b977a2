/*
 * Shows a name and, when verified, a badge right behind its text. Without a badge, a layout fills
 * the widget with the label. With one there is no layout: the size methods add the gap and badge
 * by hand, and place() positions both parts at every resize. heightForWidth() and place() limit
 * the label's width by the same formula, so a change to one must be made in the other.
 */
#include "app/widgets/verified_account_name.h"

#include <QHBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/widgets/elided_label.h"
#include "app/widgets/verified_account_badge.h"

namespace nestova {

namespace {

// A QFont has either a pixel or a point size and reports -1 for the other, hence the tests. Points
// are converted at 96 dpi: 12 pt gives 16 px.
std::optional<double> pixelSizeOf(const QFont &font)
{
    if (font.pixelSize() > 0)
        return font.pixelSize();
    if (font.pointSizeF() > 0)
        return font.pointSizeF() * 96.0 / 72.0;
    return std::nullopt;
}

} // namespace

VerifiedAccountName::VerifiedAccountName(const QString &name, bool verified, std::optional<QFont> style,
                                         std::optional<Qt::Alignment> textAlign, int maxLines, QWidget *parent)
    : QWidget(parent)
{
    const bool centred = textAlign && (*textAlign & Qt::AlignHCenter);
    m_label = new ElidedLabel(name, maxLines, this);
    if (style)
        m_label->setFont(*style);
    // Only the horizontal part of the caller's alignment is kept; vertically the text is centred.
    Qt::Alignment alignment = textAlign.value_or(Qt::AlignLeft) & Qt::AlignHorizontal_Mask;
    m_label->setAlignment(alignment | Qt::AlignVCenter);

    m_centred = centred;
    if (!verified) {
        // Plain text: the name alone fills the view.
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(m_label);
        return;
    }
    const std::optional<double> fontSize = pixelSizeOf(style ? *style : font());
    m_badge = new VerifiedAccountBadge(badgeSizeFor(fontSize), this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // With no layout inside, a surrounding layout learns from this flag that it must call
    // heightForWidth().
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize VerifiedAccountName::sizeHint() const
{
    if (!m_badge)
        return m_label->sizeHint();
    const QSize text = m_label->sizeHint();
    // A label of 100 x 18 with a 16 px badge gives 120 x 18.
    return QSize(text.width() + kSpacing + m_badge->width(), std::max(text.height(), m_badge->height()));
}

QSize VerifiedAccountName::minimumSizeHint() const
{
    if (!m_badge)
        return m_label->minimumSizeHint();
    const QSize text = m_label->minimumSizeHint();
    return QSize(text.width() + kSpacing + m_badge->width(), std::max(text.height(), m_badge->height()));
}

int VerifiedAccountName::heightForWidth(int width) const
{
    if (!m_badge)
        return m_label->heightForWidth(width);
    const int room = std::max(0, width - kSpacing - m_badge->width());
    return std::max(m_label->heightForWidth(std::min(room, m_label->sizeHint().width())), m_badge->height());
}

void VerifiedAccountName::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

// The row is as wide as its content: the name shrinks (and is cut) so that the mark stays in
// view, 4 px after the name's last character.
void VerifiedAccountName::place()
{
    if (!m_badge)
        return;
    const int room = std::max(0, width() - kSpacing - m_badge->width());
    const int allowed = std::min(room, m_label->sizeHint().width());
    // Narrows the label to the text's real width plus one pixel, so the badge follows the text and
    // not empty space. Width 200, badge 18 and a long name leave room for 178; if the text takes
    // 170 of it, the label gets 171 and the badge starts at 175. Centred, the total of 193 moves
    // both right by 3.
    const int textWidth = std::min(allowed, m_label->textWidthAt(allowed) + 1);
    const int textHeight = std::min(height(), m_label->heightForWidth(textWidth));
    const int total = textWidth + kSpacing + m_badge->width();
    const int left = m_centred ? std::max(0, (width() - total) / 2) : 0;
    m_label->setGeometry(left, (height() - textHeight) / 2, textWidth, textHeight);
    m_badge->move(left + textWidth + kSpacing, (height() - m_badge->height()) / 2);
}

int VerifiedAccountName::badgeSizeFor(std::optional<double> fontSize, double textScale)
{
    const double size = fontSize.value_or(14) * textScale;
    // No size gives 14, raised to 16; 16 at scale 1.25 gives 20; 20 at scale 1.5 gives 30, cut to
    // 28.
    return std::clamp(int(std::lround(size)), kMinBadge, kMaxBadge);
}

QString VerifiedAccountName::name() const { return m_label->text(); }

} // namespace nestova

#include "app/widgets/verified_account_name.h"

#include <QHBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/widgets/elided_label.h"
#include "app/widgets/verified_account_badge.h"

namespace nestova {

namespace {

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
    Qt::Alignment alignment = textAlign.value_or(Qt::AlignLeft) & Qt::AlignHorizontal_Mask;
    m_label->setAlignment(alignment | Qt::AlignVCenter);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (!verified) {
        row->addWidget(m_label);
        return;
    }
    // The row is as wide as its content: the name may shrink (and be cut) so the mark stays.
    const std::optional<double> fontSize = pixelSizeOf(style ? *style : font());
    m_badge = new VerifiedAccountBadge(badgeSizeFor(fontSize), this);
    m_label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    if (centred)
        row->addStretch(1);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    row->addSpacing(kSpacing);
    row->addWidget(m_badge, 0, Qt::AlignVCenter);
    row->addStretch(1);
}

int VerifiedAccountName::badgeSizeFor(std::optional<double> fontSize, double textScale)
{
    const double size = fontSize.value_or(14) * textScale;
    return std::clamp(int(std::lround(size)), kMinBadge, kMaxBadge);
}

QString VerifiedAccountName::name() const { return m_label->text(); }

} // namespace nestova

/*
 * Places an icon and its count pill by hand: the icon at the left edge, half a pill height down,
 * the pill in the top right corner. The constructor, a new text and a resize all end in `place`,
 * which reads both size hints.
 */
#include "app/widgets/icon_badge.h"

#include <QLabel>

#include "app/config/campus_palette.h"
#include "app/widgets/theme_follower.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

// The style sheet's 8px radius is half of this, which rounds the ends; change the two together.
constexpr int kIconBadgeHeight = 16;

} // namespace

IconBadge::IconBadge(QWidget *icon, QWidget *parent) : QWidget(parent), m_icon(icon), m_badge(new QLabel(this))
{
    m_icon->setParent(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->setFixedHeight(kIconBadgeHeight);
    m_badge->setMinimumWidth(kIconBadgeHeight);
    m_badge->hide();
    ThemeFollower::follow(m_badge, [this](const MaterialTheme &theme) {
        const CampusPalette palette = CampusPalette::fromTheme(theme);
        m_badge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 8px; font-size: 10px;"
                                              " font-weight: bold; padding: 0 4px; }")
                                   .arg(ThemeStyle::css(palette.countBadge()), ThemeStyle::css(palette.onCountBadge())));
    });
    place();
}

void IconBadge::setCount(const QString &text)
{
    m_badge->setText(text);
    m_badge->setVisible(!text.isEmpty());
    m_badge->adjustSize();
    place();
}

bool IconBadge::isBadgeShown() const
{
    // Reads the pill's own hidden flag, so the answer holds even before the window is on screen.
    return !m_badge->isHidden();
}

QSize IconBadge::sizeHint() const
{
    const QSize icon = m_icon->sizeHint();
    return {icon.width() + kIconBadgeHeight / 2 + 6, icon.height() + kIconBadgeHeight / 2};
}

void IconBadge::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void IconBadge::place()
{
    const QSize icon = m_icon->sizeHint();
    m_icon->setGeometry(0, kIconBadgeHeight / 2, icon.width(), icon.height());
    // At least as wide as high, so a short count gets a circle. With a 24 px icon the widget asks
    // for 38, and a 16 px pill starts at 22, over the icon's last 2 px.
    const int badgeWidth = std::max(kIconBadgeHeight, m_badge->sizeHint().width());
    m_badge->setGeometry(std::max(0, width() - badgeWidth), 0, badgeWidth, kIconBadgeHeight);
    m_badge->raise();
}

} // namespace nestova

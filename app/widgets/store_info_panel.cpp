/*
 * Assembles a framed box from an icon, a title and a body widget supplied by the caller. The
 * structure is fixed at construction; the icon's pixmap and the frame's colours are set in a theme
 * callback.
 */
#include "app/widgets/store_info_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/theme/theme_style.h"

namespace nestova {

StoreInfoPanel::StoreInfoPanel(const QString &icon, const QString &title, QWidget *body, QWidget *parent)
    : QFrame(parent), m_icon(icon), m_iconLabel(new QLabel(this)), m_title(new QLabel(title, this)), m_body(body)
{
    setObjectName(QStringLiteral("storeInfoPanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    m_iconLabel->setFixedSize(20, 20);
    m_title->setProperty("textStyle", "subtitle");
    m_title->setTextFormat(Qt::PlainText);
    m_title->setObjectName(QStringLiteral("storeInfoTitle"));
    row->addWidget(m_iconLabel);
    // The title takes the width left over by the fixed 20 px icon.
    row->addWidget(m_title, 1);
    column->addLayout(row);
    if (m_body) {
        // The panel becomes the body's parent and so deletes it along with itself. A null body is
        // allowed and leaves just the title row.
        m_body->setParent(this);
        column->addWidget(m_body);
    }
    ThemeFollower::follow(this, [this](const MaterialTheme &theme) {
        const CampusPalette palette = CampusPalette::fromTheme(theme);
        // The icon's name is kept in m_icon because the pixmap carries its colour and must be
        // rendered again when the theme changes.
        m_iconLabel->setPixmap(AppFonts::icon(m_icon, QColor::fromRgba(palette.accentOnSurface()), 20).pixmap(20, 20));
        // Selecting by object name keeps the border and background off the labels, which are
        // QFrames too, and off frames inside the body.
        setStyleSheet(QStringLiteral("QFrame#storeInfoPanel { background: %1; border: 1px solid %2; border-radius: 16px; }")
                          .arg(ThemeStyle::css(theme.scheme.surfaceContainerLowest), ThemeStyle::css(palette.border())));
    });
}

QString StoreInfoPanel::title() const
{
    return m_title->text();
}

} // namespace nestova

/*
 * Puts a theme-coloured icon beside a name that may wrap; both are aligned to the top, so the icon
 * stays level with the first line.
 */
#include "app/widgets/campus_event_university.h"

#include <QHBoxLayout>
#include <QLabel>

#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "app/widgets/page_text.h"

namespace nestova {

CampusEventUniversity::CampusEventUniversity(const QString &name, QWidget *parent)
    : QWidget(parent), m_name(plainLabel(name))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *icon = new QLabel;
    row->addWidget(icon, 0, Qt::AlignTop);
    m_name->setWordWrap(true);
    m_name->setStyleSheet(QStringLiteral("QLabel { font-weight: 600; }"));
    row->addWidget(m_name, 1, Qt::AlignTop);
    // The colour is baked into the pixmap, so it has to be drawn anew for each theme passed in.
    ThemeFollower::follow(icon, [icon](const MaterialTheme &theme) {
        icon->setPixmap(AppFonts::icon(QStringLiteral("school"), QColor::fromRgba(theme.scheme.primary), 20).pixmap(20, 20));
    });
}

} // namespace nestova

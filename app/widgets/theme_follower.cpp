#include "app/widgets/theme_follower.h"

#include <QEvent>

#include "engine/theme/theme_scope.h"

namespace nestova {

ThemeFollower::ThemeFollower(QWidget *widget, Apply apply) : QObject(widget), m_widget(widget), m_apply(std::move(apply))
{
    setObjectName(QStringLiteral("nestova-theme-follower"));
    widget->installEventFilter(this);
    connect(&ThemeScope::notifier(), &ThemeScope::appThemeChanged, this, &ThemeFollower::sync);
}

ThemeFollower *ThemeFollower::follow(QWidget *widget, Apply apply)
{
    auto *follower = new ThemeFollower(widget, std::move(apply));
    follower->sync();
    return follower;
}

ThemeFollower *ThemeFollower::styleSheet(QWidget *widget, std::function<QString(const MaterialTheme &)> sheet)
{
    return follow(widget, [widget, sheet = std::move(sheet)](const MaterialTheme &theme) { widget->setStyleSheet(sheet(theme)); });
}

bool ThemeFollower::eventFilter(QObject *watched, QEvent *event)
{
    // A theme put on a subtree restyles it and sets its palette; a move to another parent may
    // change the theme in force without either reaching this widget first.
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::ParentChange:
    case QEvent::Polish:
    case QEvent::Show:
        sync();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void ThemeFollower::sync()
{
    if (!m_widget)
        return;
    const MaterialTheme theme = ThemeScope::of(m_widget);
    if (m_applied && *m_applied == theme)
        return;
    // Recorded first: `apply` restyling the widget comes back here and must find nothing to do.
    m_applied = theme;
    m_apply(theme);
}

} // namespace nestova

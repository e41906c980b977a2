#pragma once

#include <QAbstractButton>
#include <QStringList>
#include <QToolButton>
#include <QWidget>

namespace nestova::test {

// The shown buttons under `root` that show only an icon and lack a tooltip or an accessible name
// (each as its object name, or its class when it has none), for a screen test to expect empty.
inline QStringList unnamedIconButtons(const QWidget *root)
{
    QStringList unnamed;
    for (const QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        if (!button->isVisible())
            continue;
        const auto *tool = qobject_cast<const QToolButton *>(button);
        const bool iconOnly = (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly) || button->text().trimmed().isEmpty();
        const bool hasIcon = !button->icon().isNull() || button->property("materialIcon").isValid();
        if (!iconOnly || !hasIcon)
            continue;
        if (button->toolTip().isEmpty() || button->accessibleName().isEmpty())
            unnamed << (button->objectName().isEmpty() ? QString::fromLatin1(button->metaObject()->className()) : button->objectName());
    }
    return unnamed;
}

} // namespace nestova::test

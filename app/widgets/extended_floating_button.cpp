/*
 * Builds a push button of fixed height whose icon and style sheet are both produced by one theme
 * callback.
 */
#include "app/widgets/extended_floating_button.h"

#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

ExtendedFloatingButton::ExtendedFloatingButton(const QString &text, const QString &iconName, QWidget *parent)
    : QPushButton(text, parent)
{
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kHeight);
    // The icon is made in a given colour, so it has to be rebuilt together with the style sheet.
    // The icon name is captured by value because the callback outlives the constructor's
    // arguments.
    ThemeFollower::follow(this, [this, iconName](const MaterialTheme &theme) {
        const QColor on = QColor::fromRgba(theme.scheme.onPrimaryContainer);
        setIcon(AppFonts::icon(iconName, on, 20));
        setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 16px; "
                                     "padding: 0 20px; font-weight: 600; }")
                          .arg(QColor::fromRgba(theme.scheme.primaryContainer).name(), on.name()));
    });
}

} // namespace nestova

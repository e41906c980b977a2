#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "engine/theme/material_theme.h"

namespace nestova {

// The one way a widget follows the theme. `apply` runs at once with the theme in force at the
// widget (ThemeScope::of) and again each time that theme changes: the app theme is switched, a
// subtree theme above the widget is put or cleared, or the widget moves under another theme.
// Nothing runs while the theme stays the same, so `apply` may restyle the widget itself.
//
// Colours set from the theme (style sheets, icons, pens kept in members) go through it; colours
// read in paintEvent need nothing, as every theme change repaints.
class ThemeFollower : public QObject {
    Q_OBJECT
public:
    using Apply = std::function<void(const MaterialTheme &)>;

    // Makes `widget` follow the theme through `apply`; the follower belongs to the widget.
    static ThemeFollower *follow(QWidget *widget, Apply apply);
    // Shorthand for the commonest case: `widget`'s own style sheet, built from the theme.
    static ThemeFollower *styleSheet(QWidget *widget, std::function<QString(const MaterialTheme &)> sheet);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ThemeFollower(QWidget *widget, Apply apply);
    void sync();

    QPointer<QWidget> m_widget;
    Apply m_apply;
    std::optional<MaterialTheme> m_applied;
};

} // namespace nestova

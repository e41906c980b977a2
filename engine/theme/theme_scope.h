#pragma once

#include <QObject>
#include <QWidget>

#include "engine/engine_export.h"
#include "engine/theme/material_theme.h"

namespace nestova {

// The theme in force at a place in the widget tree. The app theme applies everywhere; a subtree
// can put another theme in place, and readers take the one of their nearest ancestor that has
// one. Putting a theme also styles the subtree (palette and generated style sheet).
class NESTOVA_ENGINE_EXPORT ThemeScope : public QObject {
    Q_OBJECT
public:
    // The theme of `widget`'s nearest ancestor (itself included) that has one, else the app theme.
    static MaterialTheme of(const QWidget *widget);
    // Puts `theme` in place for `subtree` and styles it.
    static void put(QWidget *subtree, const MaterialTheme &theme);
    // Removes the theme of `subtree`; it follows its ancestors again.
    static void clear(QWidget *subtree);
    // True when `widget` itself holds a theme.
    static bool holdsTheme(const QWidget *widget);

    // The app's theme: applied to the whole application (palette and style sheet).
    static const MaterialTheme &appTheme();
    static void setAppTheme(const MaterialTheme &theme);

    // Notifies when the app theme changes.
    static ThemeScope &notifier();

Q_SIGNALS:
    void appThemeChanged();

private:
    using QObject::QObject;
};

} // namespace nestova

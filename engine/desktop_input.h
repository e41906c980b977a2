#pragma once

#include <QObject>

#include "engine/engine_export.h"

class QWheelEvent;
class QKeyEvent;
class QWidget;

namespace nestova {

// Desktop habits that every screen shares, kept by one application-wide event filter:
// - a drop-down, spin box, slider or date/time edit inside a scroll area takes the mouse wheel
//   only while it has the focus; otherwise the wheel scrolls the area, so that scrolling a form
//   never changes the values it passes over;
// - Tab and Shift+Tab move the focus out of a multi-line text field, and Ctrl+Tab types a tab
//   (an editor that wants Tab for itself sets the dynamic property "typesTab" to true);
// - an icon-only button's tooltip and accessible name follow each other, so a button named one
//   way is named both ways.
// The app installs it at start with its style (and test programs with their application).
class NESTOVA_ENGINE_EXPORT DesktopInput : public QObject {
    Q_OBJECT
public:
    // Installs the filter on the application, once.
    static void install();

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit DesktopInput(QObject *parent);
    static bool wheelNeedsFocus(const QWidget *widget);
    static void polish(QWidget *widget);
    static bool redirectWheel(QWidget *widget, QWheelEvent *event);
    static bool typeTab(QWidget *widget, QKeyEvent *event);
    static void nameIconButton(QWidget *widget, QEvent::Type change);
};

} // namespace nestova

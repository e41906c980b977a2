#pragma once

#include <QColor>
#include <QPoint>
#include <QSize>
#include <QString>

class QWidget;

namespace nestova::test {

// Puts the catalogue theme `themeId` in force as the app theme (through a fresh ThemeService, so
// that the shared one and the preferences stay untouched) and loads the app's fonts.
void useCatalogueTheme(const QString &themeId);

// Renders `widget` offscreen at `size` and writes it to <build>/screenshots/<name>.png; returns
// the file's path (empty when it could not be written).
QString saveScreenshot(QWidget *widget, const QString &name, QSize size = QSize(1024, 720));

// The colour that `widget` draws at `point` of `within` (a descendant of it, or itself), read
// from a fresh rendering of `widget`.
QColor drawnColour(QWidget *widget, const QWidget *within, QPoint point);
// True when `a` and `b` differ by at most `tolerance` in each of red, green and blue.
bool nearColour(QColor a, QColor b, int tolerance = 6);

} // namespace nestova::test

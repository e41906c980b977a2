#pragma once

#include <QString>

class QFrame;
class QLabel;
class QWidget;

namespace nestova {

// A word-wrapped label that shows `text` as it is, never as markup, in the theme's `textStyle`
// ("title", "muted", "caption" …) when one is given.
QLabel *plainText(const QString &text, const char *textStyle = nullptr, QWidget *parent = nullptr);
// The same, named `objectName` (tests and style sheets find it by that name).
QLabel *plainText(const QString &text, const QString &objectName, const char *textStyle = nullptr);

// A one-pixel rule across a page or card, in the theme's divider colour.
QFrame *dividerLine();

} // namespace nestova

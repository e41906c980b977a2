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

// A label for text from outside (a post's title, an event's description, an anonymous answer,
// a server's message): shown as it is, never as markup, so that "<h1 style='color:red'>" or
// "<img src=file:///…>" in it reads as those characters. No word wrap of its own.
QLabel *plainLabel(const QString &text, QWidget *parent = nullptr);
QLabel *plainLabel(QWidget *parent = nullptr);
// Sets a label's text as plain text (for a label made elsewhere).
void setPlainText(QLabel *label, const QString &text);

// A one-pixel rule across a page or card, in the theme's divider colour.
QFrame *dividerLine();

} // namespace nestova

/*
 * Makes labels whose format is Qt::PlainText, so markup in them is displayed as typed, and a
 * divider line. The second plainText overload builds on the first, and plainLabel passes its text
 * through setPlainText; looks are left to dynamic properties that a style sheet can select on.
 */
#include "app/widgets/page_text.h"

#include <QFrame>
#include <QLabel>

namespace nestova {

QLabel *plainText(const QString &text, const char *textStyle, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (textStyle)
        label->setProperty("textStyle", textStyle);
    return label;
}

QLabel *plainText(const QString &text, const QString &objectName, const char *textStyle)
{
    QLabel *label = plainText(text, textStyle);
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    return label;
}

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    setPlainText(label, text);
    return label;
}

QLabel *plainLabel(QWidget *parent)
{
    // Fixed while the label is still empty, so text set later is shown as plain text too.
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void setPlainText(QLabel *label, const QString &text)
{
    // The format first: a text that looks like markup is never parsed as such, not even once.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

QFrame *dividerLine()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setProperty("role", "divider");
    return line;
}

} // namespace nestova

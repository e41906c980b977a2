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

QFrame *dividerLine()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setProperty("role", "divider");
    return line;
}

} // namespace nestova

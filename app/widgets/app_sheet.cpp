#include "app/widgets/app_sheet.h"

#include <QScrollBar>

namespace nestova {

AppSheet::AppSheet(QWidget *child, QWidget *parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidget(child);
}

void AppSheet::setBottomInset(int inset)
{
    m_bottomInset = std::max(0, inset);
    setViewportMargins(0, 0, 0, m_bottomInset);
}

QSize AppSheet::sizeHint() const
{
    // As tall as the content, so that a sheet sized by its content shows all of it when it can.
    const QWidget *content = widget();
    if (!content)
        return QScrollArea::sizeHint();
    const QSize hint = content->sizeHint();
    return QSize(hint.width() + verticalScrollBar()->sizeHint().width(), hint.height() + m_bottomInset);
}

} // namespace nestova

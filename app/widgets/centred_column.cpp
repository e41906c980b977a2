/*
 * Builds the centred body of a page from nested layouts: a horizontal one that centres a
 * width-limited column, and a vertical one inside that column for the page's own items.
 */
#include "app/widgets/centred_column.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/widgets/campus_scroll_controller.h"

namespace nestova {

CentredColumn::CentredColumn(int maxWidth, QMargins margins, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("centredColumnHolder"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(margins);
    row->setSpacing(0);
    m_column = new QWidget(this);
    m_column->setObjectName(QStringLiteral("centredColumn"));
    m_column->setMaximumWidth(maxWidth);
    m_column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The stretches share what the column leaves, so it stays centred at any width.
    row->addStretch(0);
    // With factor 1 against 0 the column grows first, up to its maximum. A holder 1000 wide with
    // side margins of 16 and a maximum of 600 gives it 600, and each stretch 184.
    row->addWidget(m_column, 1);
    row->addStretch(0);
    m_layout = new QVBoxLayout(m_column);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(12);
}

int CentredColumn::maxWidth() const { return m_column->maximumWidth(); }

void CentredColumn::setMaxWidth(int maxWidth) { m_column->setMaximumWidth(maxWidth); }

void CentredColumn::setColumnMargins(QMargins margins) { layout()->setContentsMargins(margins); }

QScrollArea *CentredColumn::scrolling(int maxWidth, QVBoxLayout **layout, QWidget *parent, QMargins margins)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    (new CampusScrollController)->attach(scroll);
    auto *holder = new CentredColumn(maxWidth, margins);
    // The scroll area owns the holder from here, so the layout handed out lives as long as the
    // area does.
    scroll->setWidget(holder);
    *layout = holder->columnLayout();
    return scroll;
}

} // namespace nestova

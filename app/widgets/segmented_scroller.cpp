/*
 * Wraps a segmented control in a sideways scroll area whose fixed height makes room for the scroll
 * bar when there is one. A resize, or the bar showing or hiding, leads to fitHeight() through a
 * zero timer, once the layout has settled. A choice by the user, a resize and keyboard focus each
 * bring a segment into view. One event filter serves the bar, the control and its buttons.
 */
#include "app/widgets/segmented_scroller.h"

#include <QChildEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <cstdlib>

#include "app/widgets/segmented_control.h"

namespace nestova {

SegmentedScroller::SegmentedScroller(SegmentedControl *control, QWidget *parent) : QScrollArea(parent), m_control(control)
{
    setObjectName(QStringLiteral("segmentedScroller"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setWidget(control);
    control->setAutoFillBackground(false);
    horizontalScrollBar()->installEventFilter(this);
    // A segment reached with Tab comes into view; so does the one chosen from code.
    control->installEventFilter(this);
    for (QPushButton *button : control->findChildren<QPushButton *>())
        button->installEventFilter(this);
    connect(control, &SegmentedControl::selectionChanged, this, [this] { revealChosen(); });
    fitHeight();
}

bool SegmentedScroller::isScrolling() const
{
    return horizontalScrollBar()->maximum() > 0;
}

QSize SegmentedScroller::sizeHint() const
{
    const QSize inner = m_control->sizeHint();
    // Once the widget has a height, the hint repeats it, so the room fitHeight() added for the bar
    // is kept.
    return QSize(inner.width(), height() > 0 ? height() : inner.height());
}

QSize SegmentedScroller::minimumSizeHint() const
{
    // It gives way to any width; the segments scroll instead.
    return QSize(0, sizeHint().height());
}

void SegmentedScroller::fitHeight()
{
    const int bar = horizontalScrollBar()->isVisible() || isScrolling() ? horizontalScrollBar()->sizeHint().height() : 0;
    const int wanted = m_control->sizeHint().height() + bar;
    // The test ends the cycle: setFixedHeight() causes a resize, which calls this again, and the
    // next pass finds the height already right.
    if (height() != wanted || minimumHeight() != wanted)
        setFixedHeight(wanted);
}

void SegmentedScroller::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // The scroll bar's range follows the layout of the new width.
    QTimer::singleShot(0, this, [this] {
        fitHeight();
        revealChosen();
    });
}

void SegmentedScroller::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    // An ignored event goes on to the parent, so a page around the segments can still scroll.
    if (!isScrolling() || delta.isNull()) {
        event->ignore();
        return;
    }
    // An ordinary wheel turns sideways here; a wheel that scrolls sideways is taken as it is.
    const int steps = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    QScrollBar *bar = horizontalScrollBar();
    // A notch of 120 moves three single steps (120 / 40), and a positive turn moves towards the
    // first segment. Multiplying first keeps small deltas alive: 10 with a single step of 20 moves
    // 5.
    bar->setValue(bar->value() - steps * bar->singleStep() / 40);
    event->accept();
}

bool SegmentedScroller::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == horizontalScrollBar() && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        QTimer::singleShot(0, this, [this] { fitHeight(); });
    else if (watched == m_control && event->type() == QEvent::ChildPolished) {
        // Buttons made after the constructor ran get the filter here. Installing it again on the
        // same button does not make it run twice.
        if (auto *button = qobject_cast<QPushButton *>(static_cast<QChildEvent *>(event)->child()))
            button->installEventFilter(this);
    } else if (event->type() == QEvent::FocusIn)
        if (auto *button = qobject_cast<QPushButton *>(watched))
            ensureWidgetVisible(button, 16, 0);
    // The base class watches the control as well, to keep the scroll range right, so events are
    // passed on and not swallowed.
    return QScrollArea::eventFilter(watched, event);
}

void SegmentedScroller::revealChosen()
{
    if (QPushButton *chosen = m_control->button(m_control->selected()))
        ensureWidgetVisible(chosen, 16, 0);
}

} // namespace nestova

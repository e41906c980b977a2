/*
 * Runs one stored callback when a left click is released inside the frame or an activating key is
 * pressed on it.
 */
#include "app/widgets/tap_frame.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace nestova {

TapFrame::TapFrame(std::function<void()> onTap, QWidget *parent) : QFrame(parent), m_onTap(std::move(onTap))
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void TapFrame::mouseReleaseEvent(QMouseEvent *event)
{
    // A click dragged off the frame before release runs nothing; it goes to QFrame, as does a
    // release with no callback set.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) {
        m_onTap();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void TapFrame::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && m_onTap) {
        m_onTap();
        return;
    }
    QFrame::keyPressEvent(event);
}

} // namespace nestova

/*
 * Passes a left click on the text to its box, held by a guarded pointer because the box may be
 * deleted first.
 */
#include "app/widgets/check_box_label.h"

#include <QAbstractButton>
#include <QMouseEvent>

namespace nestova {

CheckBoxLabel::CheckBoxLabel(const QString &text, QAbstractButton *box, QWidget *parent)
    : QLabel(text, parent), m_box(box)
{
    setBuddy(box);
    setCursor(Qt::PointingHandCursor);
    // A name the box already has is kept.
    if (box && box->accessibleName().isEmpty())
        box->setAccessibleName(text);
}

void CheckBoxLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_box || !m_box->isEnabled()) {
        QLabel::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    event->accept();
}

void CheckBoxLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // As with a button, the click counts where the press began and the release ends on the text.
    const bool clicked = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Cleared on any release, so that one press cannot count for a later release.
    m_pressed = false;
    if (!clicked || !m_box || !m_box->isEnabled()) {
        QLabel::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // Focus moves to the box only where a click on the box itself would move it.
    if (m_box->focusPolicy() & Qt::ClickFocus)
        m_box->setFocus(Qt::MouseFocusReason);
    m_box->click();
}

} // namespace nestova

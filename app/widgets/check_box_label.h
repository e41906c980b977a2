#pragma once

#include <QLabel>
#include <QPointer>

class QAbstractButton;

namespace nestova {

// The text of a check box (or switch) laid out as a label of its own beside the box: a click on
// it toggles the box, as a click on a box's built-in text does, and it names the box to
// assistive technologies. The box keeps the keyboard focus.
class CheckBoxLabel : public QLabel {
    Q_OBJECT
public:
    CheckBoxLabel(const QString &text, QAbstractButton *box, QWidget *parent = nullptr);

    QAbstractButton *box() const { return m_box; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPointer<QAbstractButton> m_box;
    bool m_pressed = false;
};

} // namespace nestova

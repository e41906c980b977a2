#pragma once

#include <QScrollArea>

namespace nestova {

class SegmentedControl;

// Holds a segmented control that scrolls sideways when the room is narrower than its segments:
// it takes the control's own width when there is room and gives way below it, with a thin
// scroll bar under the segments; a vertical wheel turn scrolls sideways, and the chosen segment
// (or a focused one) is kept in view.
class SegmentedScroller : public QScrollArea {
    Q_OBJECT
public:
    explicit SegmentedScroller(SegmentedControl *control, QWidget *parent = nullptr);

    SegmentedControl *control() const { return m_control; }
    // Whether the segments are wider than the room, so that they scroll.
    bool isScrolling() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitHeight();
    void revealChosen();

    SegmentedControl *m_control;
};

} // namespace nestova

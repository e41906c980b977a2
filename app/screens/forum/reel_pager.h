#pragma once

#include <QEasingCurve>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>

#include "app/screens/forum/reel_page_scroll_physics.h"

class QWheelEvent;

namespace nestova {

class ClockAnimation;
class ClockTimer;

// A vertical pager of full-size pages that builds only the page in view and its neighbours (one
// viewport ahead in each direction). Pages are dragged with the mouse and settle on a page under
// ReelPageScrollPhysics; code can jump or animate to a page. Each page is known by a key: a page
// whose key changes is built afresh, so that a page never switches to another item.
class ReelPager : public QWidget {
    Q_OBJECT
public:
    // Builds page `index` as a child of `parent` (the pager): a page made elsewhere and moved in
    // would be styled twice, once more when it takes the pager's style sheet.
    using Builder = std::function<QWidget *(int index, QWidget *parent)>;
    using KeyOf = std::function<QString(int index)>;
    // Wheel events that reach the pager (from a page that did not keep them); true claims one.
    using WheelHandler = std::function<bool(QWheelEvent *event)>;

    ReelPager(Builder builder, KeyOf keyOf, int initialPage, QWidget *parent = nullptr);
    ~ReelPager() override;

    void setWheelHandler(WheelHandler handler) { m_wheel = std::move(handler); }
    // The number of pages changed (pages are only ever appended).
    void setCount(int count);
    int count() const { return m_count; }

    // Pixels from the first page's top to the view's top.
    double offset() const { return m_offset; }
    // The page the pager last settled on.
    int page() const { return m_page; }
    // Whether the pager has a size to page in.
    bool attached() const { return height() > 0; }

    void jumpToPage(int page);
    // Moves to `page` over `duration`; `done` runs when the move ends, however it ends.
    void animateToPage(int page, std::chrono::milliseconds duration, const QEasingCurve &curve,
                       std::function<void()> done = {});
    bool animating() const;

    // Drags as the mouse would: a press, moves by `dy` pixels, and a release.
    void dragStart(double y);
    void dragUpdate(double y);
    void dragEnd();

    // The page widget built for `index` (null when it is not built).
    QWidget *pageWidget(int index) const { return m_built.value(index).widget.data(); }
    QList<int> builtPages() const;
    const ReelPageScrollPhysics &physics() const { return m_physics; }

Q_SIGNALS:
    // The pager came to rest on `page` after a drag, a jump or an animation.
    void pageSettled(int page);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    struct Built {
        QPointer<QWidget> widget;
        QString key;
    };
    void setOffset(double offset);
    // Places the built pages, builds the pages in view at once and the neighbours beyond them
    // after the next frame, so that a page change does not wait for a page nobody sees yet.
    void layoutPages();
    void buildNeighbours();
    void stopMotion();
    void startSpring(int target, double velocity);
    void onSpringTick();
    void settle(int page);

    Builder m_builder;
    KeyOf m_keyOf;
    WheelHandler m_wheel;
    ReelPageScrollPhysics m_physics;
    int m_count = 0;
    double m_offset = 0;
    int m_page = 0;
    QHash<int, Built> m_built;
    bool m_neighboursDue = false;
    bool m_buildingNeighbours = false;

    // Dragging.
    bool m_dragging = false;
    double m_dragLastY = 0;
    qint64 m_dragLastMs = 0;
    double m_dragVelocity = 0;

    // The settling spring.
    std::unique_ptr<ClockTimer> m_springTimer;
    int m_springTarget = 0;
    double m_springX0 = 0;
    double m_springV0 = 0;
    qint64 m_springStartMs = 0;

    // Animated moves.
    ClockAnimation *m_animation = nullptr;
    double m_animationFrom = 0;
    int m_animationTarget = 0;
    std::function<void()> m_animationDone;
};

} // namespace nestova

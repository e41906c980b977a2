/*
 * Puts a list in a margin-free layout and turns the start and finish signals of its refresh
 * gesture into a status that decides whether the loading bar shows. The bar stays outside that
 * layout, so its position is worked out by hand on each resize and again before it is shown.
 */
#include "app/widgets/skeleton_refresh_indicator.h"

#include <QAbstractScrollArea>
#include <QVBoxLayout>

#include "app/widgets/skeleton_loading_bar.h"
#include "engine/refresh_indicator.h"

namespace nestova {

SkeletonRefreshIndicator::SkeletonRefreshIndicator(QAbstractScrollArea *child, Action onRefresh, QWidget *parent)
    : QWidget(parent), m_child(child)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    // The desktop gesture: pulling past the top with the wheel or touchpad, or F5 / Ctrl+R. It
    // only starts while the list is at its top.
    m_gesture = new RefreshIndicator(child, std::move(onRefresh));
    m_gesture->setProgressBarShown(false);
    connect(m_gesture, &RefreshIndicator::refreshStarted, this, [this] { setStatus(Status::Refresh); });
    connect(m_gesture, &RefreshIndicator::refreshFinished, this, [this] { setStatus(Status::Done); });

    m_bar = new SkeletonLoadingBar(kBarHeight, this);
    m_bar->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_bar->hide();
}

void SkeletonRefreshIndicator::setStatus(Status status)
{
    m_status = status;
    const bool shown = status == Status::Drag || status == Status::Armed || status == Status::Snap ||
                       status == Status::Refresh;
    if (shown) {
        // The list lies in the same parent, so the bar has to be raised or it could end up
        // underneath.
        placeBar();
        m_bar->show();
        m_bar->raise();
    } else {
        m_bar->hide();
    }
}

bool SkeletonRefreshIndicator::isBarShown() const { return !m_bar->isHidden(); }

void SkeletonRefreshIndicator::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeBar();
}

void SkeletonRefreshIndicator::placeBar()
{
    // The list pointer clears itself if the list is destroyed, and the bar then lines up with this
    // whole widget.
    const QRect area = m_child ? m_child->geometry() : rect();
    // A 400 px wide list gives a bar 368 px wide starting 16 px in; below 32 px the width stops at
    // 0.
    m_bar->setGeometry(area.left() + kBarInset, area.top(), std::max(0, area.width() - 2 * kBarInset), kBarHeight);
}

} // namespace nestova

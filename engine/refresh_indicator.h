#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>

#include "engine/engine_export.h"

class QAbstractScrollArea;
class QProgressBar;

namespace nestova {

// Pull-to-refresh for a scrolling list, in a desktop form: scrolling further up while the list
// is already at its top (or further down at its bottom, see setPullEdge; wheel or touchpad), F5
// or Ctrl+R start the refresh action. A thin
// progress bar runs along the top of the list until the action completes. One refresh at a time.
class NESTOVA_ENGINE_EXPORT RefreshIndicator : public QObject {
    Q_OBJECT
public:
    using Action = std::function<QCoro::Task<>()>;
    // How far (in wheel angle units, 120 per notch) to pull past the top before a refresh starts.
    static constexpr int kPullThreshold = 240;
    // One pull is one refresh: after it, the wheel must leave the edge, or rest this long, before
    // the next pull counts (a long turn of the wheel past the top is one gesture, not many).
    static constexpr qint64 kGestureGapMs = 400;

    RefreshIndicator(QAbstractScrollArea *area, Action onRefresh);

    // The edge to pull past: the top (the default), or the bottom for lists that grow from the
    // bottom up (scrolling further down while already at the end).
    enum class Edge { top, bottom };
    void setPullEdge(Edge edge) { m_edge = edge; }
    Edge pullEdge() const { return m_edge; }

    bool isRefreshing() const { return m_refreshing; }
    // Whether the indicator's own progress bar runs while refreshing (views that draw their own
    // busy mark turn it off).
    void setProgressBarShown(bool shown);
    // Runs the action unless a refresh is already running; completes when it has finished.
    // A failing action is reported and ends the refresh like a successful one.
    QCoro::Task<> refresh();

Q_SIGNALS:
    void refreshStarted();
    void refreshFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void startRefresh();
    void placeBar();

    QPointer<QAbstractScrollArea> m_area;
    // The same object, only ever compared: see eventFilter.
    const QObject *m_areaObject = nullptr;
    Action m_action;
    QProgressBar *m_bar = nullptr;
    bool m_refreshing = false;
    bool m_barShown = true;
    Edge m_edge = Edge::top;
    int m_pull = 0;
    // Whether the pull in progress has already started its refresh.
    bool m_pulled = false;
    qint64 m_lastWheelMs = 0;
};

} // namespace nestova

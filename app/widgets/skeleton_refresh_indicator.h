#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractScrollArea;

namespace nestova {

class RefreshIndicator;
class SkeletonLoadingBar;

// Pull to refresh for a scrolling list with the skeleton loading bar in place of a spinner:
// while a pull or a refresh is under way, a 6 px bar lies over the top of the list, 16 px in
// from its sides, letting clicks through.
class SkeletonRefreshIndicator : public QWidget {
    Q_OBJECT
public:
    // The phases of a pull: dragging, pulled far enough, settling into the refresh position,
    // refreshing, finished, abandoned.
    enum class Status { Drag, Armed, Snap, Refresh, Done, Canceled };
    using Action = std::function<QCoro::Task<>()>;
    static constexpr int kBarHeight = 6;
    static constexpr int kBarInset = 16;

    SkeletonRefreshIndicator(QAbstractScrollArea *child, Action onRefresh, QWidget *parent = nullptr);

    QAbstractScrollArea *child() const { return m_child; }
    RefreshIndicator *gesture() const { return m_gesture; }
    // The last status the gesture reported; none before the first pull.
    std::optional<Status> status() const { return m_status; }
    // Records a status of the gesture and shows or hides the bar for it.
    void setStatus(Status status);
    bool isBarShown() const;
    SkeletonLoadingBar *bar() const { return m_bar; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeBar();

    QPointer<QAbstractScrollArea> m_child;
    RefreshIndicator *m_gesture;
    SkeletonLoadingBar *m_bar;
    std::optional<Status> m_status;
};

} // namespace nestova

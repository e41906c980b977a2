#pragma once

#include <QIcon>
#include <QWidget>
#include <memory>

namespace nestova {

class ClockTimer;

// Temporary stand-ins for the shared loading placeholders while those are built elsewhere:
// a small turning arc for busy buttons and the map-shaped placeholder. Swap for the shared
// widgets once they exist.

// A turning arc, drawn into icons so that a button can show it in place of its symbol.
class BusyArcStandIn : public QObject {
    Q_OBJECT
public:
    explicit BusyArcStandIn(QObject *parent = nullptr);
    ~BusyArcStandIn() override;

    void start();
    void stop();
    QIcon icon(const QColor &color, int size) const;

Q_SIGNALS:
    void turned();

private:
    std::unique_ptr<ClockTimer> m_timer;
    int m_angle = 0;
};

// The map-shaped loading placeholder with `count` lines under the map box.
class MapLoadingStandIn : public QWidget {
    Q_OBJECT
public:
    explicit MapLoadingStandIn(int count = 2, QWidget *parent = nullptr);
    int count() const { return m_count; }
    QSize sizeHint() const override { return {280, 220}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_count;
};

} // namespace nestova

#pragma once

#include <QPointer>
#include <QWidget>

class QAbstractScrollArea;

namespace nestova {

// The Connect hub's tab strip around its scrolling tab bar. Below 784 px it is narrow: it then
// tells assistive technology that the sections scroll sideways and shows a fading chevron at each
// edge that still hides tabs. A cue never takes the pointer and leaves the indicator's last pixel
// row visible.
class ConnectTabStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideWidth = 784;
    static constexpr int kCueWidth = 28;
    static constexpr int kChevronSize = 22;
    static constexpr double kCueThreshold = 2.0;
    static inline const QString kHint = QStringLiteral("Swipe left or right to see more Connect sections");
    static inline const QString kLeftTip = QStringLiteral("More sections to the left");
    static inline const QString kRightTip = QStringLiteral("More sections to the right");

    // What a scroll notification carries.
    struct ScrollMetrics {
        Qt::Orientation axis = Qt::Horizontal;
        double pixels = 0;
        double minExtent = 0;
        double maxExtent = 0;
    };

    // `tabBar` scrolls horizontally; the strip follows its scroll bar.
    explicit ConnectTabStrip(QAbstractScrollArea *tabBar, QWidget *parent = nullptr);

    QAbstractScrollArea *tabBar() const { return m_tabBar; }
    bool isNarrow() const { return width() < kWideWidth; }
    bool canScrollLeft() const { return m_canLeft; }
    bool canScrollRight() const { return m_canRight; }
    // The cues as shown now.
    QWidget *leftCue() const { return m_left; }
    QWidget *rightCue() const { return m_right; }
    bool isLeftCueShown() const;
    bool isRightCueShown() const;

    // Takes the metrics of a scroll of the tab bar; a change is stored after the current frame.
    using QWidget::update;
    void update(const ScrollMetrics &metrics);
    // The metrics of the tab bar now.
    ScrollMetrics metrics() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void apply();

    QPointer<QAbstractScrollArea> m_tabBar;
    QWidget *m_left;
    QWidget *m_right;
    bool m_canLeft = false;
    bool m_canRight = true;
    bool m_scheduled = false;
};

} // namespace nestova

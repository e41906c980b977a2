#pragma once

#include <QPointer>
#include <QRgb>
#include <QWidget>
#include <optional>

namespace nestova {

class ClockAnimation;

// The page scroll indicator of the PDF preview: a pill-shaped track along the right edge with a
// thumb whose position stands for the current page. It only draws and reports gestures (taps and
// vertical drags at a height on its track); the viewer decides what they do. Wheel turns over it
// go to the page view behind it.
class PdfScrollIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTouchWidth = 28;
    static constexpr double kTrackWidth = 5;
    static constexpr double kPressedTrackWidth = 8;
    static constexpr double kThumbWidth = 12;
    static constexpr double kPressedThumbWidth = 18;
    static constexpr double kMinThumbHeight = 36;
    static constexpr int kAnimationMs = 140;

    struct Look {
        QRgb card = 0;
        QRgb subtitle = 0;
        QRgb primary = 0;
    };

    explicit PdfScrollIndicator(QWidget *parent = nullptr);

    void setLook(Look look);
    void setState(int currentPage, int pageCount, bool pressed);
    void setWheelTarget(QWidget *target) { m_wheelTarget = target; }

    // The thumb's height and top for a track of height `trackHeight`.
    static double thumbHeight(double trackHeight, int pageCount);
    static double thumbTop(double trackHeight, int currentPage, int pageCount);

    bool pressed() const { return m_pressed; }
    // Where the thumb is drawn now (it moves there over a short animation).
    QRectF shownThumb() const;

Q_SIGNALS:
    void tapDown();
    void tapUp(double y);
    void tapCancel();
    void dragStart(double y);
    void dragUpdate(double y);
    void dragEnd();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void animateTo();

    Look m_look;
    int m_currentPage = 1;
    int m_pageCount = 0;
    bool m_pressed = false;
    QPointer<QWidget> m_wheelTarget;

    // Look animation (pressed: 0 → 1) and thumb animation (top and height).
    ClockAnimation *m_pressAnimation;
    ClockAnimation *m_thumbAnimation;
    double m_pressFrom = 0;
    double m_pressTo = 0;
    double m_pressShown = 0;
    double m_thumbTopFrom = 0;
    double m_thumbTopTo = 0;
    double m_thumbHeightFrom = 0;
    double m_thumbHeightTo = 0;
    double m_thumbTopShown = 0;
    double m_thumbHeightShown = 0;
    bool m_thumbPlaced = false;

    std::optional<double> m_pressY;
    bool m_dragging = false;
};

} // namespace nestova

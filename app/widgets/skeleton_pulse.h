#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

class QGraphicsOpacityEffect;

namespace nestova {

class ClockTimer;

// Fades its child between opacity 0.45 and 0.9 and back, one second each way on an ease-in-out
// curve, on the frame ticks of the app's Clock. One animation serves every shape inside. It
// runs only while the view is shown, its tickers are on (TickerMode) and the app is resumed;
// when the platform asks for reduced motion it rests at 0.9.
class SkeletonPulse : public QWidget {
    Q_OBJECT
public:
    // How the fade reaches the child: an opacity effect over it (any widget, drawn off screen
    // whole on every frame), or the placeholder shapes inside painting at opacity() themselves,
    // which a page-sized placeholder needs to leave the UI thread free while it loads. Shapes
    // that lie over one another need the effect. A child that is itself a shape always fades
    // by itself.
    enum class Fade { overChild, byShapes };

    static constexpr double kLow = 0.45;
    static constexpr double kHigh = 0.9;
    static constexpr qint64 kHalfPeriodMs = 1000;
    static inline const QString kAccessibleLabel = QStringLiteral("Loading");

    explicit SkeletonPulse(QWidget *child, QWidget *parent = nullptr, Fade fade = Fade::overChild);
    ~SkeletonPulse() override;

    QWidget *child() const { return m_child; }
    double opacity() const { return m_opacity; }
    bool isAnimating() const;
    // The opacity that a shape inside `widget`'s nearest pulse paints at (1 outside any pulse, or
    // where the pulse's effect fades it).
    static double shapeOpacity(const QWidget *widget);
    // Reads the reduced-motion setting again and starts or stops accordingly.
    void refreshMotion();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void tick();
    void apply();

    QPointer<QWidget> m_child;
    QGraphicsOpacityEffect *m_effect = nullptr;
    std::unique_ptr<ClockTimer> m_timer;
    qint64 m_phaseMs = 0; // position in the 2-second cycle
    qint64 m_lastTickMs = 0;
    double m_opacity = kLow;
};

} // namespace nestova

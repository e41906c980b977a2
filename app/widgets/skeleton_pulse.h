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
    static constexpr double kLow = 0.45;
    static constexpr double kHigh = 0.9;
    static constexpr qint64 kHalfPeriodMs = 1000;
    static inline const QString kAccessibleLabel = QStringLiteral("Loading");

    explicit SkeletonPulse(QWidget *child, QWidget *parent = nullptr);
    ~SkeletonPulse() override;

    QWidget *child() const { return m_child; }
    double opacity() const { return m_opacity; }
    bool isAnimating() const;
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

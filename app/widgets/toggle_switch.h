#pragma once

#include <QAbstractButton>

namespace nestova {

// An on/off switch drawn in the theme's roles. It shows the state it is given and never flips
// itself: a press only emits clicked(), and the owner sets the new state once the change is done
// (a switch that waits for the server moves only when the server has agreed).
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kWidth = 52;
    static constexpr int kHeight = 32;

    explicit ToggleSwitch(bool on = false, QWidget *parent = nullptr);

    bool isOn() const { return m_on; }
    void setOn(bool on);

    QSize sizeHint() const override { return {kWidth, kHeight}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_on;
};

} // namespace nestova

#pragma once

#include <QFrame>
#include <functional>

namespace nestova {

// A frame that acts as one button: a left click released inside it, or Return, Enter or Space
// while it has the focus, runs `onTap`. Buttons inside it keep their own clicks.
class TapFrame : public QFrame {
public:
    explicit TapFrame(std::function<void()> onTap, QWidget *parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::function<void()> m_onTap;
};

} // namespace nestova

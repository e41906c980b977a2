#pragma once

#include <QString>
#include <QWidget>
#include <functional>

namespace nestova {

// A pill of an icon and a count over a moment (the heart, the comments): the whole pill runs its
// action; when a count action is given, a press on the count runs that one instead.
class MomentActionButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kIconSize = 22;
    static constexpr QSize kMinimumSize{64, 48};
    static constexpr QRgb kActiveColour = 0xFFFF5252;

    MomentActionButton(QString label, QString icon, QString countText, bool active, std::function<void()> onPressed,
                       std::function<void()> onCountPressed = {}, QWidget *parent = nullptr);

    const QString &label() const { return m_label; }
    const QString &icon() const { return m_icon; }
    const QString &countText() const { return m_countText; }
    bool active() const { return m_active; }
    bool hasCountAction() const { return bool(m_onCountPressed); }
    // Where the count text is drawn (its own press area when it has an action).
    QRect countRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_label;
    QString m_icon;
    QString m_countText;
    bool m_active;
    std::function<void()> m_onPressed;
    std::function<void()> m_onCountPressed;
};

} // namespace nestova

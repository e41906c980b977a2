#pragma once

#include <QWidget>

class QLabel;

namespace nestova {

// An icon with a small count pill over its top right corner (pending answers, pending spills).
// The pill shows only while `setCount` is given a text; the icon stays the caller's widget.
class IconBadge : public QWidget {
    Q_OBJECT
public:
    explicit IconBadge(QWidget *icon, QWidget *parent = nullptr);

    QWidget *icon() const { return m_icon; }
    QLabel *badge() const { return m_badge; }
    // Empty: no pill.
    void setCount(const QString &text);
    bool isBadgeShown() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QWidget *m_icon;
    QLabel *m_badge;
};

} // namespace nestova

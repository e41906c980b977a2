#pragma once

#include <QScrollArea>

namespace nestova {

// The body of a bottom sheet: its child scrolls vertically, with room at the bottom for
// whatever an on-screen keyboard covers, so that every field stays reachable.
class AppSheet : public QScrollArea {
    Q_OBJECT
public:
    explicit AppSheet(QWidget *child, QWidget *parent = nullptr);

    QWidget *child() const { return widget(); }
    // The height that an on-screen keyboard currently covers (none on the desktop).
    void setBottomInset(int inset);
    int bottomInset() const { return m_bottomInset; }

    QSize sizeHint() const override;

private:
    int m_bottomInset = 0;
};

} // namespace nestova

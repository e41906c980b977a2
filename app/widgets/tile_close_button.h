#pragma once

#include <QAbstractButton>

namespace nestova {

// The small round close button at a photo tile's top-right corner, named "removePhoto". Painted by
// hand: tiles come and go with every pick, and a style sheet per button would be read again for
// each new one.
class TileCloseButton : public QAbstractButton {
public:
    TileCloseButton(const QString &tooltip, int size, QWidget *tile);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace nestova

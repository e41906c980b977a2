#pragma once

#include <QColor>
#include <QIcon>
#include <QWidget>

namespace nestova {

// The share action's symbol: a paper-plane outline on a 24-unit grid, scaled to the box.
class ReelShareIcon : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultSize = 26;

    explicit ReelShareIcon(QColor color, int size = kDefaultSize, QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    // Repaints only when the colour changes.
    void setColor(QColor color);
    int paintCount() const { return m_paints; }

    // Draws the symbol into `box` (the 24-unit grid stretched over it).
    static void paintSymbol(QPainter &painter, const QRectF &box, const QColor &color);
    // The symbol as a button icon of `size` pixels at `devicePixelRatio`.
    static QIcon icon(const QColor &color, qreal devicePixelRatio, int size = kDefaultSize);

    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    int m_size;
    int m_paints = 0;
};

} // namespace nestova

#pragma once

#include <QColor>
#include <QWidget>
#include <optional>

class QPainter;

namespace nestova {

// Draws the SpillBox mark (a droplet above an open box) on a 24-unit grid scaled to the size it
// is given. It holds nothing but its colour.
class SpillBoxIconPainter {
public:
    explicit SpillBoxIconPainter(QColor color = {}) : m_color(color) {}

    QColor color() const { return m_color; }
    void paint(QPainter &painter, QSizeF size) const;
    // A painter that replaces `old` needs a repaint only when its colour differs.
    bool shouldRepaint(const SpillBoxIconPainter &old) const { return m_color != old.m_color; }

private:
    QColor m_color;
};

// The SpillBox icon. Its size is the one given, else the surrounding icon size (IconTheme),
// else 24; its colour the one given, else the surrounding icon colour, else the theme's
// on-surface colour, at the surrounding icon opacity. Screen readers skip it.
class SpillBoxIcon : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kDefaultSize = 24;

    explicit SpillBoxIcon(std::optional<qreal> size = std::nullopt, std::optional<QColor> color = std::nullopt,
                          QWidget *parent = nullptr);

    qreal iconSize() const { return m_size; }
    QColor iconColor() const { return m_painter.color(); }
    const SpillBoxIconPainter &painter() const { return m_painter; }
    // Gives the icon a colour of its own (none: follow the surroundings again).
    void setColor(std::optional<QColor> color);
    // How many times a change of painter asked for a repaint.
    int repaintRequests() const { return m_repaintRequests; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void resolve();
    void setPainter(SpillBoxIconPainter painter);

    std::optional<qreal> m_givenSize;
    std::optional<QColor> m_givenColor;
    qreal m_size = kDefaultSize;
    SpillBoxIconPainter m_painter;
    int m_repaintRequests = 0;
};

} // namespace nestova

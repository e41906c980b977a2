#pragma once

#include <QColor>
#include <QWidget>

namespace nestova {

// A Material icon centred in a filled circle.
class CircleIcon : public QWidget {
public:
    CircleIcon(const QString &icon, int diameter, int iconSize, QColor circle, QColor glyph, QWidget *parent = nullptr);

    // New colours, for a theme change.
    void setColours(QColor circle, QColor glyph);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    int m_iconSize;
    QColor m_circle;
    QColor m_glyph;
};

} // namespace nestova

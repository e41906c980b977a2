#pragma once

#include <QWidget>
#include <limits>
#include <optional>

#include "engine/theme/color_scheme.h"

namespace nestova {

// One placeholder shape: a rounded rectangle in one opaque colour, the theme's on-surface colour
// at `opacity` over its surface colour. Without a width it is as wide as its parent allows; a
// height of kFillHeight fills the parent's height.
class SkeletonBlock : public QWidget {
    Q_OBJECT
public:
    static constexpr double kFillHeight = std::numeric_limits<double>::infinity();
    static constexpr double kDefaultRadius = 6;
    static constexpr double kDefaultOpacity = 0.14;

    explicit SkeletonBlock(std::optional<double> width = std::nullopt, double height = 14,
                           double radius = kDefaultRadius, double opacity = kDefaultOpacity, QWidget *parent = nullptr);

    double radius() const { return m_radius; }
    double opacity() const { return m_opacity; }
    void setShape(double radius, double opacity);

    // The block's fill: `opacity` of on-surface composited over surface.
    static QRgb fillColor(const ColorScheme &scheme, double opacity);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<double> m_width;
    double m_height;
    double m_radius;
    double m_opacity;
};

} // namespace nestova

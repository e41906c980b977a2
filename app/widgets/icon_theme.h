#pragma once

#include <QColor>
#include <optional>

class QWidget;

namespace nestova {

// The size, colour and opacity that icons inside a subtree take when they are given none of
// their own (an 18 px row of badges, the muted icons of an empty list). Each value is read from
// the nearest ancestor that sets it.
struct IconThemeData {
    std::optional<qreal> size;
    std::optional<QColor> color;
    std::optional<qreal> opacity;
};

class IconTheme {
public:
    // Sets the given values for `subtree`; values left out are inherited from above.
    static void put(QWidget *subtree, const IconThemeData &data);
    static IconThemeData of(const QWidget *widget);
};

} // namespace nestova

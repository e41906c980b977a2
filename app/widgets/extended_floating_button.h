#pragma once

#include <QPushButton>

namespace nestova {

// A screen's floating "create" action with its words beside its icon: 48 px high, rounded,
// filled in the theme's primary container with its text and icon in the colour on it (again on
// every theme change). A list screen puts it on its list's viewport with placeListButton.
class ExtendedFloatingButton : public QPushButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 48;

    ExtendedFloatingButton(const QString &text, const QString &iconName, QWidget *parent = nullptr);
};

} // namespace nestova

#pragma once

#include <QWidget>

namespace nestova {

// The left column of the wide sign-in page: the light wordmark, a verified-user badge and the
// promise of one secure login for the whole campus, on the theme's primary colour.
class AuthBrandPanel : public QWidget {
    Q_OBJECT
public:
    explicit AuthBrandPanel(QWidget *parent = nullptr);

    // The panel's colour: the theme's primary colour (fallbacks for themes without one).
    QColor panelColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace nestova

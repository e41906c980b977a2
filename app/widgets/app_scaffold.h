#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>

#include "engine/app_bar.h"

class QVBoxLayout;

namespace nestova {

class SnackBarHost;

// The page frame of nearly every screen: app bar, body, bottom bar and floating button over the
// page background, all under the house-polished form of the theme in force.
class AppScaffold : public QWidget {
    Q_OBJECT
public:
    explicit AppScaffold(QWidget *body = nullptr, QWidget *parent = nullptr);

    void setAppBar(AppBar *appBar);
    void setBody(QWidget *body);
    void setBottomNavigationBar(QWidget *bar);
    void setFloatingActionButton(QWidget *button);
    // The page background; without one, the page background of the polished theme.
    void setBackgroundColor(std::optional<QRgb> color);
    // The desktop has no on-screen keyboard covering the page; kept for the screens that set it.
    void setResizeToAvoidBottomInset(bool resize) { m_resizeToAvoidBottomInset = resize; }

    AppBar *appBar() const { return m_appBar; }
    QWidget *body() const { return m_body; }
    QWidget *bottomNavigationBar() const { return m_bottomBar; }
    QWidget *floatingActionButton() const { return m_fab; }
    QRgb backgroundColor() const;
    bool resizeToAvoidBottomInset() const { return m_resizeToAvoidBottomInset; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyPolishedTheme();
    void placeFab();
    void watchScrolling();
    // Follows the snack bars of the root navigator, which the floating button moves out of the way of.
    void watchSnackBars();

    QVBoxLayout *m_layout;
    QPointer<AppBar> m_appBar;
    QPointer<QWidget> m_body;
    QPointer<QWidget> m_bottomBar;
    QPointer<QWidget> m_fab;
    QPointer<SnackBarHost> m_snackBars;
    QMetaObject::Connection m_snackBarConnection;
    std::optional<QRgb> m_background;
    bool m_resizeToAvoidBottomInset = true;
};

} // namespace nestova

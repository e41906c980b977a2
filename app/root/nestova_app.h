#pragma once

#include <QWidget>

namespace nestova {

class AppUpdateGate;
class ClockAnimation;
class Navigator;

// The one root view: the navigator with the routes "/" (the start-up gate) and "/login" (the
// sign-in page), where any other route name is tried as a public deep link; the update gate above
// it, so that it covers every page; the selected theme, animated over 200 ms when it changes.
class NestovaApp : public QWidget {
    Q_OBJECT
public:
    static constexpr const char *kTitle = "Nestova";
    static constexpr int kThemeChangeMs = 200;

    explicit NestovaApp(QWidget *parent = nullptr);
    ~NestovaApp() override;

    Navigator *navigator() const { return m_navigator; }
    AppUpdateGate *updateGate() const { return m_updateGate; }
    ClockAnimation *themeAnimation() const { return m_themeAnimation; }

    // The page of a route name other than "/" and "/login": a deep-link page, or null.
    static QWidget *generateRoute(const QString &name);

private:
    void followTheme();

    Navigator *m_navigator;
    AppUpdateGate *m_updateGate;
    ClockAnimation *m_themeAnimation;
};

} // namespace nestova

#include "engine/theme/theme_scope.h"

#include <QApplication>
#include <optional>

#include "engine/desktop_input.h"
#include "engine/theme/focus_ring_style.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

// Carries a subtree's theme as a child object of the subtree's root widget.
class ThemeHolder : public QObject {
public:
    ThemeHolder(QWidget *owner, MaterialTheme theme) : QObject(owner), theme(std::move(theme))
    {
        setObjectName(QStringLiteral("nestova-theme-holder"));
    }
    MaterialTheme theme;
};

ThemeHolder *holderOf(const QWidget *widget)
{
    for (QObject *child : widget->children()) {
        if (auto *holder = dynamic_cast<ThemeHolder *>(child))
            return holder;
    }
    return nullptr;
}

std::optional<MaterialTheme> &appThemeSlot()
{
    static std::optional<MaterialTheme> theme;
    return theme;
}

} // namespace

MaterialTheme ThemeScope::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (const ThemeHolder *holder = holderOf(w))
            return holder->theme;
    }
    return appTheme();
}

void ThemeScope::put(QWidget *subtree, const MaterialTheme &theme)
{
    if (ThemeHolder *holder = holderOf(subtree)) {
        // Restyling is costly (a whole style sheet), and scaffolds put their theme again on
        // every reparent and theme change: skip it when nothing changed.
        if (holder->theme == theme)
            return;
        holder->theme = theme;
    } else
        new ThemeHolder(subtree, theme);
    subtree->setPalette(ThemeStyle::palette(theme));
    subtree->setStyleSheet(ThemeStyle::styleSheet(theme));
}

void ThemeScope::clear(QWidget *subtree)
{
    delete holderOf(subtree);
    subtree->setPalette(QPalette());
    subtree->setStyleSheet(QString());
}

bool ThemeScope::holdsTheme(const QWidget *widget) { return holderOf(widget) != nullptr; }

const MaterialTheme &ThemeScope::appTheme()
{
    auto &slot = appThemeSlot();
    if (!slot)
        slot = MaterialTheme::fromSeed(qRgb(0x67, 0x50, 0xA4), Brightness::Light);
    return *slot;
}

void ThemeScope::setAppTheme(const MaterialTheme &theme)
{
    appThemeSlot() = theme;
    if (qApp) {
        FocusRingStyle::install(); // under the sheet, which draws no focus of its own
        DesktopInput::install();   // the wheel, Tab and icon-button habits every screen shares
        QApplication::setPalette(ThemeStyle::palette(theme));
        qApp->setStyleSheet(ThemeStyle::styleSheet(theme));
    }
    Q_EMIT notifier().appThemeChanged();
}

ThemeScope &ThemeScope::notifier()
{
    static ThemeScope instance;
    return instance;
}

} // namespace nestova

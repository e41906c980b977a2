/*
 * Puts a theme in force for widget tests and reads back what widgets paint, as a PNG file or as a
 * single colour.
 */
#include "tests/support/screenshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "app/services/data/theme_service.h"
#include "engine/app_fonts.h"
#include "engine/plugin_registry.h"
#include "engine/theme/theme_scope.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_sync.h"
#include "tests/support/test_paths.h"

namespace nestova::test {

void useCatalogueTheme(const QString &themeId)
{
    AppFonts::load();
    auto prefs = std::make_shared<FakePreferences>();
    prefs->values.insert(QString::fromLatin1(ThemeService::kPreferenceKey), themeId);
    // The registry is shared by the process, so the fake stands in while the service loads and the
    // earlier entry, or its absence, is then put back.
    auto previous = PluginRegistry::instance().find<Preferences>();
    PluginRegistry::instance().provide<Preferences>(prefs);
    ThemeService service;
    runSync(service.load());
    if (previous)
        PluginRegistry::instance().provide<Preferences>(previous);
    else
        PluginRegistry::instance().remove<Preferences>();
    ThemeScope::setAppTheme(service.materialTheme());
}

QString saveScreenshot(QWidget *widget, const QString &name, QSize size)
{
    widget->resize(size);
    widget->show();
    // Handling one layout request can post others, for instance to children whose size changed, so
    // several turns run before the grab.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
    const QDir dir(screenshotDir());
    if (!dir.mkpath(QStringLiteral(".")))
        return {};
    const QString path = dir.filePath(name + QStringLiteral(".png"));
    return widget->grab().save(path) ? path : QString();
}

QColor drawnColour(QWidget *widget, const QWidget *within, QPoint point)
{
    const QImage image = widget->grab().toImage();
    // Widget coordinates are logical but the image holds device pixels: at a ratio of 2, point
    // (10, 5) is read at (20, 10).
    const QPoint at = within->mapTo(widget, point) * image.devicePixelRatio();
    // Outside the image the colour is invalid, which nearColour rejects.
    return image.valid(at) ? image.pixelColor(at) : QColor();
}

bool nearColour(QColor a, QColor b, int tolerance)
{
    return a.isValid() && b.isValid() && qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

} // namespace nestova::test

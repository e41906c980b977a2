/*
 * Starts the desktop program: names the application, fills the shared plugin registry and runs the
 * engine in one top-level window, with the project's files taken from the data folder beside the
 * executable. The order counts: the names are set first, the plugins are registered before the
 * engine is constructed, and the window is shown only after the engine has started, so a failed
 * start ends in a message box and exit code 1.
 */
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QWidget>

#include "engine/engine.h"
#include "engine/plugin_registry.h"
#include "nestova_package.h"
#include "plugins/clipboard/qt_clipboard.h"
#include "plugins/connectivity/qt_connectivity.h"
#include "plugins/file_dialogs/qt_file_dialogs.h"
#include "plugins/file_opener/desktop_file_opener.h"
#include "plugins/geolocation/qt_geolocation.h"
#include "plugins/image_picker/qt_image_picker.h"
#include "plugins/preferences/settings_preferences.h"
#include "plugins/secure_storage/keychain_secure_storage.h"
#include "plugins/url_launcher/desktop_url_launcher.h"
#include "plugins/voice_recorder/qt_audio_recorder.h"

namespace {

// The registrars are locals and end with this function, so a plugin must not hold on to the
// address of one.
void registerPlugins(nestova::PluginRegistry &registry)
{
    // Registration order is fixed: later plugins may rely on earlier ones.
    nestova::PluginRegistrar preferences(registry, QStringLiteral("preferences"));
    nestova::registerPreferencesPlugin(preferences);
    nestova::PluginRegistrar fileDialogs(registry, QStringLiteral("file_dialogs"));
    nestova::registerFileDialogsPlugin(fileDialogs);
    nestova::PluginRegistrar imagePicker(registry, QStringLiteral("image_picker"));
    nestova::registerImagePickerPlugin(imagePicker);
    nestova::PluginRegistrar secureStorage(registry, QStringLiteral("secure_storage"));
    nestova::registerSecureStoragePlugin(secureStorage);
    nestova::PluginRegistrar fileOpener(registry, QStringLiteral("file_opener"));
    nestova::registerFileOpenerPlugin(fileOpener);
    nestova::PluginRegistrar voiceRecorder(registry, QStringLiteral("voice_recorder"));
    nestova::registerVoiceRecorderPlugin(voiceRecorder);
    nestova::PluginRegistrar geolocation(registry, QStringLiteral("geolocation"));
    nestova::registerGeolocationPlugin(geolocation);
    nestova::PluginRegistrar connectivity(registry, QStringLiteral("connectivity"));
    nestova::registerConnectivityPlugin(connectivity);
    nestova::PluginRegistrar urlLauncher(registry, QStringLiteral("url_launcher"));
    nestova::registerUrlLauncherPlugin(urlLauncher);
    nestova::PluginRegistrar clipboard(registry, QStringLiteral("clipboard"));
    nestova::registerClipboardPlugin(clipboard);
}

} // namespace

int main(int argc, char **argv)
{
    // Has to exist before any widget. Qt takes the options it knows out of the arguments, so they
    // do not reach the engine.
    QApplication application(argc, argv);
    // The package information, where the app reads it (as it reads the version block of the
    // Windows host): its name, its version and build, and the names of its support folder.
    QApplication::setApplicationName(QString::fromUtf8(nestova::package::kProductName));
    // QSettings and QStandardPaths build their default locations from the organization and
    // application names, so changing either one moves where such data is looked for.
    QApplication::setOrganizationName(QString::fromUtf8(nestova::package::kCompanyName));
    QApplication::setApplicationVersion(QString::fromUtf8(nestova::package::kProductVersion));
    QApplication::setDesktopFileName(QString::fromUtf8(nestova::package::kPackageName));

    // Based on the executable's folder, so the working directory at start does not matter.
    const QString dataDir = QApplication::applicationDirPath() + QStringLiteral("/data");
    QStringList arguments = QApplication::arguments();
    // The first argument is the program itself; the engine gets those after it.
    if (!arguments.isEmpty())
        arguments.removeFirst();

    nestova::EngineProject project{dataDir + QStringLiteral("/assets"), dataDir + QStringLiteral("/icudtl.dat"),
                                   dataDir + QStringLiteral("/libapp.so"), arguments};

    registerPlugins(nestova::PluginRegistry::instance());

    // Declared before the engine, so on return the engine is destroyed first, while its window
    // still exists.
    QWidget window;
    window.setWindowTitle(QString::fromUtf8(nestova::package::kProductName));
    window.resize(1280, 720);
    window.move(10, 10);

    nestova::Engine engine(project);
    if (!engine.run(&window)) {
        QMessageBox::critical(nullptr, QStringLiteral("Nestova"), engine.errorString());
        return 1;
    }
    window.show();
    return application.exec();
}

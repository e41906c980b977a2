#include "engine/engine.h"

#include <QLibrary>

#include "engine/app_fonts.h"
#include "engine/app_lifecycle.h"

namespace nestova {

Engine::Engine(EngineProject project) : m_project(std::move(project)) {}

bool Engine::run(QWidget *rootView)
{
    m_rootView = rootView;
    // Fonts come from their installed files before the app lays out any text.
    for (const QString &missing : AppFonts::load())
        qWarning("Font file not loaded: %s", qPrintable(missing));
    QLibrary library(m_project.appLibraryPath);
    if (!library.load()) {
        m_errorString = library.errorString();
        return false;
    }
    auto entry = reinterpret_cast<AppEntryPoint>(library.resolve(kAppEntryPointName));
    if (!entry) {
        m_errorString = library.errorString();
        return false;
    }
    if (entry(rootView) != 0) {
        m_errorString = QStringLiteral("The app's entry point failed");
        return false;
    }
    // The lifecycle is one of the app's instances, in the root its entry point attached to the
    // view: from now on it follows the window that hosts the view.
    AppLifecycle::shared().watch(rootView->window());
    return true;
}

} // namespace nestova

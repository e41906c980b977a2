#include "engine/engine.h"

#include <QLibrary>

namespace nestova {

Engine::Engine(EngineProject project) : m_project(std::move(project)) {}

bool Engine::run(QWidget *rootView)
{
    m_rootView = rootView;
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
    return true;
}

} // namespace nestova

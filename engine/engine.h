#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include "engine/engine_export.h"

namespace nestova {

// What the host tells the engine about the app it runs.
struct EngineProject {
    QString assetsPath;
    QString icuDataPath;
    QString appLibraryPath;
    QStringList entrypointArguments;
};

// The entry point that the app library exports under the name `nestova_app_main`.
// It receives the engine's root view, mounts the app into it and returns 0 on success.
using AppEntryPoint = int (*)(QWidget *rootView);
inline constexpr const char *kAppEntryPointName = "nestova_app_main";

// Loads the app library of a project and runs its entry point in a root view.
class NESTOVA_ENGINE_EXPORT Engine {
public:
    explicit Engine(EngineProject project);

    const EngineProject &project() const { return m_project; }
    QWidget *rootView() const { return m_rootView; }

    // Loads the app library and runs its entry point in `rootView`. False, with the reason in
    // `errorString`, when the library or its entry point cannot be loaded.
    bool run(QWidget *rootView);
    const QString &errorString() const { return m_errorString; }

private:
    EngineProject m_project;
    QWidget *m_rootView = nullptr;
    QString m_errorString;
};

} // namespace nestova

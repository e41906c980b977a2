#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

#include "engine/engine_export.h"

namespace nestova {

// What a save-file dialog shows. Every file type is allowed and only file-system locations
// can be chosen.
struct SaveFileRequest {
    QString title;
    QString initialFolder;  // empty: wherever the system chooses
    QString suggestedName;  // filled in as the file name
    QString defaultSuffix;  // without the dot; added to a name typed without an extension
    bool confirmOverwrite = true; // ask before an existing file is replaced
};

// What an open-file dialog shows: one existing file whose extension is one of `extensions`
// (without dots, any case; empty: every file).
struct OpenFileRequest {
    QString title;
    QStringList extensions;
};

// The system's file dialogs. The UI keeps running while a dialog is open.
class NESTOVA_ENGINE_EXPORT FileDialogs {
public:
    static constexpr const char *kInterfaceName = "FileDialogs";
    virtual ~FileDialogs() = default;

    // The chosen path, or nothing when the user cancelled. A dialog that cannot be shown
    // fails with PlatformException.
    virtual QCoro::Task<std::optional<QString>> saveFile(SaveFileRequest request) = 0;
    // The chosen file's path, or nothing when the user cancelled. A dialog that cannot be shown
    // fails with PlatformException.
    virtual QCoro::Task<std::optional<QString>> openFile(OpenFileRequest request) = 0;
};

} // namespace nestova

#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QStandardPaths>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace nestova {

// Saves bytes the app holds (an attachment, a previewed document, a video) where the user
// chooses in the save-file dialog, which opens in Downloads, else Documents.
class DocumentSaveService {
public:
    // The known-folder lookup; QStandardPaths by default, replaceable in tests.
    using FolderLookup = std::function<QString(QStandardPaths::StandardLocation)>;

    explicit DocumentSaveService(FolderLookup lookup = {});

    // The written file as a file URL, or nothing when the user cancelled (then nothing is
    // written). Failures of the dialog (PlatformException) and of the writing (StateException)
    // reach the caller.
    QCoro::Task<std::optional<QUrl>> save(QByteArray bytes, QString fileName);

    // The folder the dialog opens in; empty when neither folder is known.
    QString initialFolder() const;

private:
    FolderLookup m_lookup;
};

} // namespace nestova

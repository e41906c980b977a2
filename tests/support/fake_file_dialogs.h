#pragma once

#include <QList>

#include "engine/file_dialogs.h"

namespace nestova::test {

// Records every dialog it is asked to show and answers with the programmed path, or as a
// cancelled dialog when none is programmed.
class FakeFileDialogs final : public FileDialogs {
public:
    QCoro::Task<std::optional<QString>> saveFile(SaveFileRequest request) override;
    QCoro::Task<std::optional<QString>> openFile(OpenFileRequest request) override;

    QList<SaveFileRequest> saveRequests;
    QList<OpenFileRequest> openRequests;
    std::optional<QString> chosenPath; // none: the user cancels
    QString failWith;                  // when set, the dialog fails with this platform code
};

} // namespace nestova::test

/*
 * Both dialogs log the request before choosing an outcome, so failed calls are recorded too; a
 * non-empty failWith takes precedence over chosenPath, which is returned as it stands, empty or
 * not.
 */
#include "tests/support/fake_file_dialogs.h"

#include "engine/platform_exception.h"

namespace nestova::test {

QCoro::Task<std::optional<QString>> FakeFileDialogs::saveFile(SaveFileRequest request)
{
    saveRequests.append(request);
    if (!failWith.isEmpty())
        throw PlatformException(failWith, QStringLiteral("The dialog could not be shown."));
    co_return chosenPath;
}

QCoro::Task<std::optional<QString>> FakeFileDialogs::openFile(OpenFileRequest request)
{
    openRequests.append(request);
    if (!failWith.isEmpty())
        throw PlatformException(failWith, QStringLiteral("The dialog could not be shown."));
    co_return chosenPath;
}

} // namespace nestova::test

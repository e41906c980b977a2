#pragma once

#include <QByteArray>
#include <QString>

namespace nestova {

// The user's own folder for chat media under the temporary folder: voice recordings and video
// exports live here instead of the shared temporary folder. Only its owner may enter it (0700)
// and every file written through writePrivateFile is owner-only (0600).
class PrivateMediaFolder {
public:
    // The folder's path, created when missing. Fails with StateException when the folder cannot
    // be made or when something that is not the user's own private folder sits at its path.
    static QString path();
    // A sub-folder of it (made 0700 when missing, with its parents under the private folder).
    static QString subFolder(const QString &name);
    // Writes `bytes` to a new file at `path` with owner-only permissions and flushes it.
    // Fails with StateException when the file exists already or cannot be written.
    static void writePrivateFile(const QString &path, const QByteArray &bytes);
    // Makes an existing file owner-only.
    static void restrictToOwner(const QString &path);
};

} // namespace nestova

/*
 * Creates the user's media folders under the temporary directory and writes files there with
 * owner-only permissions. path() checks the folder on each call, and subFolder repeats that check
 * for each level below it. On Unix the check creates first and inspects afterwards, so a folder
 * that already exists is examined like a new one. Failures reach the caller as StateException.
 */
#include "app/services/media/private_media_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/utils/failures.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace nestova {

namespace {

constexpr QFileDevice::Permissions kOwnerFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser |
    QFileDevice::WriteUser | QFileDevice::ExeUser;
constexpr QFileDevice::Permissions kOwnerFile =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;

QString folderName()
{
#ifdef Q_OS_UNIX
    // Accounts may share one temporary directory, so the user id keeps their folder names apart.
    return QStringLiteral("nestova-media-%1").arg(::getuid());
#else
    // The temporary folder is the user's own on Windows.
    return QStringLiteral("nestova-media");
#endif
}

// Makes `path` a private folder of the user, or checks that the one there is.
void ensurePrivateFolder(const QString &path)
{
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    // EEXIST is no failure here, because whatever already sits at the path is examined below.
    // Creating without asking first leaves no gap between a test and the mkdir.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw StateException(QStringLiteral("Could not create the media folder."));
    struct stat info {};
    // lstat: a link planted at the path by someone else must not redirect our files.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        throw StateException(QStringLiteral("The media folder is not private."));
    // Reached only for a directory the user owns, so a mode such as 0755 can be set back to 0700.
    if ((info.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        throw StateException(QStringLiteral("The media folder is not private."));
#else
    if (!QDir().mkpath(path))
        throw StateException(QStringLiteral("Could not create the media folder."));
    QFile::setPermissions(path, kOwnerFolder);
#endif
}

} // namespace

QString PrivateMediaFolder::path()
{
    const QString folder = QDir::tempPath() + QLatin1Char('/') + folderName();
    ensurePrivateFolder(folder);
    return folder;
}

QString PrivateMediaFolder::subFolder(const QString &name)
{
    QString current = path();
    // mkdir makes one level at a time, so "a/b" creates and checks "a" before "a/b". Empty parts
    // are skipped, and an empty name returns the private folder itself.
    for (const QString &part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        current += QLatin1Char('/') + part;
        ensurePrivateFolder(current);
    }
    return current;
}

void PrivateMediaFolder::writePrivateFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // NewOnly makes the open fail when the file exists, so nothing is overwritten. The permissions
    // apply from creation on, which leaves no moment with wider access.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerFile))
        throw StateException(QStringLiteral("Could not write the media file."));
    // Buffered bytes can still fail to reach the file, so flush is checked as well as the count.
    // The partial file is removed so that it cannot pass for a complete one.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.close();
        file.remove();
        throw StateException(QStringLiteral("Could not write the media file."));
    }
}

void PrivateMediaFolder::restrictToOwner(const QString &path)
{
    if (!QFile::setPermissions(path, kOwnerFile))
        throw StateException(QStringLiteral("Could not protect the media file."));
}

} // namespace nestova

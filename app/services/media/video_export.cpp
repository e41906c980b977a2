/*
 * Writes a video into a folder of its own and asks the system's default application to open it.
 * Each export prunes the older folders, checks the extension, creates its folder, registers the
 * cleanup at exit and then writes the file. After a successful opening the file has to stay, since
 * the other application may still be reading it, so its removal is left to later exports and to
 * the exit hook.
 */
#include "app/services/media/video_export.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <algorithm>

#include "app/services/media/document_file_names.h"
#include "engine/log_categories.h"
#include "app/services/media/private_media_folder.h"
#include "app/utils/failures.h"
#include "engine/clock.h"
#include "engine/file_opener.h"
#include "engine/plugin_registry.h"

namespace nestova {

namespace {

constexpr qint64 kMaxAgeMs = 24LL * 60 * 60 * 1000;
// Pruning runs before the new export's folder is made, so that folder comes on top of these.
constexpr int kKeptBesideNew = 9;

void removeFolder(const QString &path)
{
    if (!QDir(path).removeRecursively())
        qCDebug(lcMedia) << "an old video export could not be removed";
}

// The exports are private chat media: they go with the app unless an export pruned them first.
void removeExportsAtExit()
{
    // Without the flag each export would add another connection. It stays false while there is no
    // application object, so a later export can still connect.
    static bool hooked = false;
    if (hooked || !QCoreApplication::instance())
        return;
    hooked = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { removeAllVideoExports(); });
}

} // namespace

QString videoExportRoot()
{
    return PrivateMediaFolder::subFolder(QStringLiteral("nestova-video-exports"));
}

void pruneVideoExports(const QString &root, qint64 nowMs)
{
    QStringList folders;
    for (const QFileInfo &entry : QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks))
        folders << entry.absoluteFilePath();
    // Names begin with milliseconds since the epoch, which have 13 digits for any present-day
    // time, so sorting the paths as text puts the oldest first.
    std::sort(folders.begin(), folders.end());
    const int count = int(folders.size());
    for (int i = 0; i < count; ++i) {
        const QDateTime modified = QFileInfo(folders[i]).lastModified();
        // A folder dated after nowMs has a negative age and counts as young; one without a valid
        // time does not and is removed.
        const bool young = modified.isValid() && nowMs - modified.toMSecsSinceEpoch() <= kMaxAgeMs;
        // A folder must pass both tests to stay. Of 12 folders, indexes 0 to 2 go whatever their
        // age; with nine or fewer, age alone decides.
        if (!(young && i >= count - kKeptBesideNew))
            removeFolder(folders[i]);
    }
}

// The parameters are taken by value so that they live in the coroutine and outlast its suspension.
QCoro::Task<> openVideoExternally(QByteArray bytes, QString fileName)
{
    const QString root = videoExportRoot();
    pruneVideoExports(root, Clock::current().nowMs());

    // A refused file leaves nothing behind: its extension is checked before its folder is made.
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    // "Clip.MP4" gives "mp4". A name without a dot is tested whole, so "mp4" passes and "clip"
    // does not.
    const QString extension = (dot < 0 ? fileName : fileName.mid(dot + 1)).toLower();
    static const QStringList allowed{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v"), QStringLiteral("webm")};
    if (!allowed.contains(extension))
        throw FormatException(QStringLiteral("Unsupported video format."));

    // The UUID separates two exports made in the same millisecond.
    const QString folder = root + QLatin1Char('/') + QString::number(Clock::current().nowMs()) + QLatin1Char('-')
        + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        throw StateException(QStringLiteral("Could not create the export folder."));
    removeExportsAtExit();

    // Only the checked extension is taken from fileName; the rest of that name never enters the
    // path.
    const QString path = folder + QStringLiteral("/video.") + extension;
    PrivateMediaFolder::writePrivateFile(path, bytes);

    const QString mimeType = documentMimeType(fileName);
    auto opening = platform<FileOpener>().openWithDefaultApp(path, mimeType);
    const bool opened = co_await std::move(opening);
    if (!opened) {
        removeFolder(folder);
        throw StateException(QStringLiteral("No video app could open this file."));
    }
}

void removeAllVideoExports()
{
    try {
        // videoExportRoot would create the folder merely to have it deleted, so the path is put
        // together here.
        const QString exports = PrivateMediaFolder::path() + QStringLiteral("/nestova-video-exports");
        if (QFileInfo(exports).isDir())
            QDir(exports).removeRecursively();
    } catch (const std::exception &e) {
        qCWarning(lcMedia) << "video exports could not be removed:" << e.what();
    }
}

} // namespace nestova

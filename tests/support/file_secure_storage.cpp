/*
 * Keeps each secret in a file of its own, named after the encoded key, and makes a change durable
 * before reporting it. A write goes through a temporary file, a sync, a rename and a sync of the
 * folder; a removal unlinks and syncs the folder. Only then does afterChange run, so a process
 * killed inside it leaves the change on disk.
 */
#include "tests/support/file_secure_storage.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "engine/platform_exception.h"

namespace nestova::test {

namespace {

[[noreturn]] void fail(const QString &what)
{
    throw PlatformException(QStringLiteral("FILE_STORE"), what + QStringLiteral(": ") +
                                                             QString::fromLocal8Bit(std::strerror(errno)));
}

void writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    // A write may take fewer bytes than asked: if 10 are due and 4 go out, the next call starts at
    // byte 4 for the other 6. An interrupted call is repeated without moving on.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("write"));
        }
        done += n;
    }
}

} // namespace

FileSecureStorage::FileSecureStorage(QString folder) : m_folder(std::move(folder))
{
    if (!QDir().mkpath(m_folder))
        throw PlatformException(QStringLiteral("FILE_STORE"), QStringLiteral("cannot make ") + m_folder);
}

// Percent-encoding turns a slash in a key into %2F, so the name stays one file directly in the
// folder.
QString FileSecureStorage::pathOf(const QString &key) const
{
    return m_folder + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(key));
}

// A rename or unlink changes the folder, not the file, and needs the folder's own sync to survive
// a power loss.
void FileSecureStorage::syncFolder() const
{
    const int dir = ::open(QFile::encodeName(m_folder).constData(), O_RDONLY | O_DIRECTORY);
    if (dir < 0)
        fail(QStringLiteral("open folder"));
    const int rc = ::fsync(dir);
    ::close(dir);
    if (rc != 0)
        fail(QStringLiteral("sync folder"));
}

QCoro::Task<std::optional<QString>> FileSecureStorage::read(QString key)
{
    QFile file(pathOf(key));
    if (!file.exists())
        co_return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw PlatformException(QStringLiteral("FILE_STORE"), file.errorString());
    co_return QString::fromUtf8(file.readAll());
}

QCoro::Task<> FileSecureStorage::write(QString key, QString value)
{
    const QString path = pathOf(key);
    const QByteArray temp = QFile::encodeName(path + QStringLiteral(".tmp"));
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(QStringLiteral("open"));
    try {
        writeAll(fd, value.toUtf8());
        // Synced before the rename, or the entry could name a file whose content has not reached
        // the disk.
        if (::fsync(fd) != 0)
            fail(QStringLiteral("sync"));
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    if (::rename(temp.constData(), QFile::encodeName(path).constData()) != 0)
        fail(QStringLiteral("rename"));
    syncFolder();
    if (afterChange)
        afterChange(key);
    co_return;
}

QCoro::Task<> FileSecureStorage::remove(QString key)
{
    // A missing entry counts as removed.
    if (::unlink(QFile::encodeName(pathOf(key)).constData()) != 0 && errno != ENOENT)
        fail(QStringLiteral("remove"));
    syncFolder();
    if (afterChange)
        afterChange(key);
    co_return;
}

} // namespace nestova::test

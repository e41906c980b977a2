#pragma once

#include <QByteArray>
#include <QCache>
#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

#include "engine/async/shared_task.h"
#include "engine/map/map_resource_loader.h"

namespace nestova {

class HttpClient;

// Content at an outside address could not be had (refused address, error status, too large,
// time-out, no connection).
class ContentFetchError : public std::runtime_error {
public:
    explicit ContentFetchError(const QString &reason) : std::runtime_error(reason.toStdString()) {}
};

// The one cache of content fetched from addresses that come from outside (map styles, tiles,
// sprites, pictures): https only (plain http for the configured local test server), never with the
// user's token, each reply capped in size, kept in memory and in a bounded folder on disk.
// What one account looked at is not another's to see: each account has its own folder (and
// memory) under the cache's folder, and only the user may enter the folders (0700) or read the
// copies (0600).
class RemoteContentCache final : public MapResourceLoader, public std::enable_shared_from_this<RemoteContentCache> {
public:
    struct Limits {
        qint64 maxReplyBytes = 8 * 1024 * 1024;
        qint64 maxDiskBytes = 128 * 1024 * 1024;
        qint64 maxMemoryBytes = 32 * 1024 * 1024;
        // Shorter than the map's 25-second style bound, so that a read given up on has ended
        // before the user can ask again (a new fetch would otherwise join the stuck one).
        std::chrono::milliseconds timeout{20'000};
        std::chrono::hours maxAge{24 * 7};
    };

    // The account whose copies are read and written: the signed-in user's id, empty when
    // nobody is signed in.
    using AccountSource = std::function<QString()>;

    // `folder` holds the disk copies; empty keeps everything in memory only.
    explicit RemoteContentCache(QString folder, Limits limits);
    explicit RemoteContentCache(QString folder) : RemoteContentCache(std::move(folder), Limits{}) {}
    ~RemoteContentCache() override;

    // The app's instance, with its folder under the app's cache location.
    static std::shared_ptr<RemoteContentCache> shared();
    static void resetShared();
    // Puts `cache` in place of the app's instance (tests).
    static void setShared(std::shared_ptr<RemoteContentCache> cache);

    // Whether `url` may be fetched at all.
    static bool isAllowed(const QUrl &url);

    QCoro::Task<QByteArray> fetch(QUrl url) override;

    // The account is read before every fetch; the app's instance reads the signed-in user.
    void setAccountSource(AccountSource source) { m_account = std::move(source); }

    // The bytes on disk of the account in force.
    qint64 diskBytes();
    // The folder of the account in force (under the folder given); empty when memory only.
    QString folder() const;

private:
    QCoro::Task<QByteArray> load(QUrl url);
    // The account's part of the keys and folders: a hash of its id, so that no id is a path.
    QString accountPart() const;
    QString diskPath(const QString &key) const;
    std::optional<QByteArray> readDisk(const QString &key) const;
    void writeDisk(const QString &key, const QByteArray &bytes);
    void trimDisk();

    QString m_folder;
    Limits m_limits;
    AccountSource m_account;
    std::unique_ptr<HttpClient> m_http;
    QCache<QString, QByteArray> m_memory;
    QHash<QString, SharedTask<QByteArray>> m_inFlight;
    qint64 m_diskBytes = -1; // unknown until first counted
    QString m_diskAccount; // the account part m_diskBytes counts
};

} // namespace nestova

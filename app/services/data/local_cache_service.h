#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <list>
#include <memory>
#include <optional>

#include "app/services/data/account_dm_store.h"
#include "engine/async/shared_task.h"

class QNetworkAccessManager;

namespace nestova {

class AccountDmStore;
class ChatErasureRegistry;
class DmCleanupStore;
class WritePlace;

// The device copy of what the chat screens last loaded: one user's conversation, group and
// channel lists, the messages of each conversation, the history of each channel and the bytes
// of chat attachments, all in the user's encrypted account store; profile photos and shared
// listing previews; and the erasure of what the user or the server deleted. Every read and
// write goes through the user's tombstones ("chat-deleted/" + user id), so that nothing erased
// comes back from the cache.
//
// Instances share only the process-wide deletion revisions, erasure chains, preview versions
// and erased photos (ChatErasureRegistry); each has its own short memo of text values.
// Operations keep the instance alive until they end.
class LocalCacheService : public std::enable_shared_from_this<LocalCacheService> {
public:
    using Fetch = std::function<QCoro::Task<QByteArray>()>;

    static constexpr qint64 kMemoLifetimeMs = 2000;
    static constexpr int kMemoEntries = 100;
    static constexpr qsizetype kMemoCharacters = 4'000'000;
    static constexpr qsizetype kMemoValueCharacters = 1'000'000;
    static constexpr int kRememberedPhotoLoads = 100;
    static constexpr std::chrono::milliseconds kPhotoBound{15'000};
    // Profile photos get the same download cap as preview photos.
    static constexpr qint64 kPhotoDownloadCap = 8'388'608;
    static constexpr qint64 kPreviewPhotoStoreCap = 2'097'152;
    static constexpr int kPreviewsPerAccount = 100;
    static constexpr qint64 kPreviewLifetimeMs = 604'800'000;

    // The instance the screens use, made on first use; it never has a user.
    static std::shared_ptr<LocalCacheService> shared();
    // Forgets the shared instance (tests).
    static void resetShared();

    LocalCacheService();
    ~LocalCacheService();

    // The user whose account store is the general store (set by the sync for the background
    // sender's instance; never on the shared one).
    const std::optional<QString> &userId() const { return m_userId; }
    void setUserId(const QString &userId) { m_userId = userId; }

    // The erasure registry of the app's root this cache was made in: work of the cache that goes
    // on past that root (a write awaiting the database when the app closed) keeps using it
    // rather than asking the next root for one.
    ChatErasureRegistry &erasures() const { return *m_erasures; }

    // The general store: the user's account store when a user is set, else the plain store.
    std::shared_ptr<DmCleanupStore> store() const;
    static std::shared_ptr<AccountDmStore> accountStore(const QString &userId);

    // Lists: written and read without tombstoned chats.
    QCoro::Task<> cacheDMConversations(QString userId, QJsonArray conversations);
    QCoro::Task<QJsonArray> getCachedDMConversations(QString userId);
    QCoro::Task<> cacheGroups(QString userId, QJsonArray groups);
    QCoro::Task<QJsonArray> getCachedGroups(QString userId);
    QCoro::Task<> cacheChannels(QString userId, QJsonArray channels);
    QCoro::Task<QJsonArray> getCachedChannels(QString userId);

    // `alongside` is written in the same store transaction as the messages, and alone when
    // the conversation is erased and its messages are not written.
    QCoro::Task<> cacheDMMessages(QString userId, QString conversationId, QJsonArray messages,
                                  StoreValues alongside = {});
    // The messages of several conversations, by conversation id, each cached as cacheDMMessages
    // caches it, all in one store transaction with `alongside`.
    using ConversationMessages = QList<std::pair<QString, QJsonArray>>;
    QCoro::Task<> cacheDMMessagesOf(QString userId, ConversationMessages conversations, StoreValues alongside = {});
    QCoro::Task<QJsonArray> getCachedDMMessages(QString userId, QString conversationId);
    // The newest `count` cached messages of a conversation as getCachedDMMessages reads them
    // (erased ones left out), parsed without the older ones, so that a long history does not
    // hold up the newest rows. `all`: there are no older ones.
    struct NewestMessages {
        QJsonArray messages;
        bool all = true;
    };
    // With every conversation's list, its newest messages (up to this many) are written apart in
    // the same transaction, so that a first screen of up to this many rows reads no more than
    // them: a long history's text is several MiB, and only copying it out takes tens of ms.
    static constexpr qsizetype kNewestMessages = 200;
    QCoro::Task<NewestMessages> getNewestCachedDMMessages(QString userId, QString conversationId, qsizetype count);
    // The cached messages of several conversations (each as getCachedDMMessages reads it), in the
    // order of the ids, with one store transaction at most.
    QCoro::Task<QList<QJsonArray>> getCachedDMMessagesOf(QString userId, QStringList conversationIds);

    QCoro::Task<> cacheChannelHistory(QString userId, QString channelId, QJsonObject channel,
                                      std::optional<QString> nextCursor, QJsonArray items);
    // {"channel", "items", "nextCursor"}, or nothing.
    QCoro::Task<std::optional<QJsonObject>> getCachedChannelHistory(QString userId, QString channelId);

    // Stores the bytes unless the attachment or its chat is erased.
    QCoro::Task<> cacheAttachment(QString userId, QString scopeId, QString attachmentId, QByteArray bytes);
    // The cached bytes, else fetched, cached and returned; one load per attachment at a time.
    QCoro::Task<QByteArray> attachment(QString userId, QString scopeId, QString attachmentId, Fetch fetch);

    // Tombstones and the deletion revision.
    QCoro::Task<QJsonObject> deleted(QString userId);
    static bool contains(const QJsonObject &tombstones, const QString &list, const QString &text);
    QCoro::Task<bool> conversationDeleted(QString userId, QString conversationId);
    QCoro::Task<bool> channelDeleted(QString userId, QString channelId);
    static qint64 deletionRevision(const QString &userId);
    // Completes, never failing, when every step queued so far on the account's chain has ended.
    static QCoro::Task<> pendingPurge(QString userId);

    // Erasure.
    QCoro::Task<> purgeChat(QString userId, QJsonObject record);
    QCoro::Task<bool> messagePurged(QString userId, QString conversationId, QString messageId);
    QCoro::Task<> restoreAccess(QString userId, QString chatId, qint64 revision);
    QCoro::Task<QJsonArray> cachedReferences(QString userId);

    // Profile photos and shared previews.
    static QString profileKey(const QString &url);
    QCoro::Task<QByteArray> profilePhoto(QString url);
    static QString previewKey(const QString &userId, const QString &conversationId, const QString &messageId);
    static bool previewAllowed(const QJsonObject &tombstones, const QString &conversationId,
                               const QString &messageId);
    QCoro::Task<> cacheSharedPreview(QString userId, QString conversationId, QString messageId, QJsonObject preview);
    QCoro::Task<std::optional<QJsonObject>> sharedPreview(QString userId, QString conversationId, QString messageId);
    QCoro::Task<QByteArray> sharedPreviewPhoto(QString userId, QString conversationId, QString messageId,
                                               QString url);
    QCoro::Task<> removeSharedPreview(QString userId, QString conversationId, QString messageId);

    // Whether the memo holds `key` (tests and diagnostics).
    bool memoHolds(const QString &key) const { return m_memoIndex.contains(key); }
    int rememberedPhotoLoads() const { return int(m_photoOrder.size()); }

private:
    struct MemoEntry {
        QString key;
        qint64 savedMs = 0;
        QString value;
    };

    struct TextAndTombstones {
        std::optional<QString> text;
        QJsonObject tombstones;
    };

    void remember(const QString &key, const QString &value);
    void forget(const QString &key);
    QCoro::Task<std::optional<QString>> readText(QString userId, QString key);
    QCoro::Task<TextAndTombstones> readWithTombstones(QString userId, QString key);
    // Writes a text as it is.
    QCoro::Task<> writeText(QString userId, QString key, QString text);
    // Writes a list without tombstoned chats (again when an erasure overlapped), in the account's
    // write order.
    QCoro::Task<> writeList(QString userId, QString key, QJsonArray entries);
    // The writes of cacheDMMessagesOf and cacheChannelHistory, stored in the turn of `place`: the
    // erasure takes its place before it reads what it writes back.
    QCoro::Task<> storeMessages(QString userId, ConversationMessages conversations, StoreValues alongside,
                                std::shared_ptr<WritePlace> place);
    QCoro::Task<> storeChannelHistory(QString userId, QString channelId, QJsonObject channel,
                                      std::optional<QString> nextCursor, QJsonArray items,
                                      std::shared_ptr<WritePlace> place);
    QCoro::Task<QJsonArray> read(QString userId, QString key);
    // The messages of a stored conversation text that its tombstones leave, replies to erased
    // messages marked.
    static QJsonArray keptMessages(const QString &text, const QJsonObject &tombstones, const QString &conversationId);
    static QJsonArray keptMessages(const QJsonArray &entries, const QJsonObject &tombstones, const QString &conversationId);
    QCoro::Task<bool> attachmentDeleted(QString userId, QString scopeId, QString attachmentId);
    QCoro::Task<QByteArray> loadAttachment(QString userId, QString scopeId, QString attachmentId, Fetch fetch);
    QCoro::Task<> forgetAttachmentLoad(QString key, SharedTask<QByteArray> load);
    QCoro::Task<> erase(QString userId, QJsonObject record);
    QCoro::Task<> restore(QString userId, QString chatId, qint64 revision);
    QCoro::Task<QByteArray> loadPhoto(QString key, QString url);
    QCoro::Task<> forgetFailedPhotoLoad(QString key, SharedTask<QByteArray> load);
    void dropPhotoLoad(const QString &key);
    QCoro::Task<> storePreview(QString userId, QString conversationId, QString messageId, QJsonObject preview);
    std::shared_ptr<QNetworkAccessManager> network();

    static QCoro::Task<> drainedPurges(std::shared_ptr<ChatErasureRegistry> erasures, QString userId);

    std::shared_ptr<ChatErasureRegistry> m_erasures;
    std::optional<QString> m_userId;
    std::list<MemoEntry> m_memo; // oldest first
    QHash<QString, std::list<MemoEntry>::iterator> m_memoIndex;
    qsizetype m_memoCharacters = 0;
    QHash<QString, SharedTask<QByteArray>> m_attachmentFetches;
    QHash<QString, SharedTask<QByteArray>> m_photoFetches;
    QStringList m_photoOrder; // keys of m_photoFetches, first registered first
    std::shared_ptr<QNetworkAccessManager> m_network;
};

// Merges a loaded page of channel updates into the shown timeline: `before` is the cursor sent
// with the request (none for the first page), `moreAvailable` whether the reply had a next
// cursor. Returns the timeline, newest first.
QJsonArray mergeChannelHistory(const QJsonArray &shown, const QJsonArray &page, const std::optional<QString> &before,
                               bool moreAvailable);

} // namespace nestova

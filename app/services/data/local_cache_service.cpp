/*
 * Keeps an offline copy of each account's chat lists, messages, channel histories and attachments,
 * and keeps erased items out of it. List, message and history writers take a write place before
 * their first wait, filter and encode on a worker, write when their turn comes, and repeat if the
 * account's erasure revision moved meanwhile. Readers get the text from a short-lived memo or the
 * store, and filter it through current tombstones, so an erasure counts even for text stored
 * before it. Attachments check the tombstones around their reads and writes instead, and callers
 * asking for the same one share a running load.
 */
#include "app/services/data/local_cache_service.h"
#include "app/utils/json_text.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <algorithm>
#include <utility>

#include "app/services/data/account_dm_store.h"
#include "app/services/data/cache_records.h"
#include "app/services/data/chat_erasure_registry.h"
#include "app/utils/app_instances.h"
#include "app/utils/failures.h"
#include "app/utils/failure_details.h"
#include "app/utils/worker_task.h"
#include "engine/log_categories.h"
#include "engine/async/detached.h"
#include "engine/clock.h"

namespace nestova {

using namespace cache_records;

namespace {

// Names of tombstone lists. Their entries are pairs joined by a slash: conversation and message,
// channel and update, scope and attachment, for example "c1/m7".
const QString kMessages = QStringLiteral("messages");
const QString kUpdates = QStringLiteral("updates");
const QString kAttachments = QStringLiteral("attachments");

// Two texts of the store as the transaction reads them.
struct TwoTexts {
    // Stays empty when the store has no string under the key, which lets callers tell a missing
    // text from an empty one.
    std::optional<QString> first;
    std::optional<QString> second;
};

// Copies the two texts straight out of the record, on the vault's worker: a conversation's text is
// several MiB, and handing it back inside a JSON list would copy it twice more on the UI thread.
QCoro::Task<QJsonValue> readTexts(StoreRecord &record, QString first, QString second, std::shared_ptr<TwoTexts> out,
                                  std::shared_ptr<EncryptionVault> vault)
{
    // The record stays in this frame, which waits for the worker and touches nothing meanwhile.
    auto copying = vault->runAside([&record, first, second, out] {
        const QJsonObject values = record.object.value(QStringLiteral("values")).toObject();
        const QJsonValue a = values.value(first);
        const QJsonValue b = values.value(second);
        if (a.isString())
            out->first = a.toString();
        if (b.isString())
            out->second = b.toString();
    });
    // The frame must stay suspended here until the worker is done, because the worker uses the
    // record by reference. The texts leave through the shared struct, so the JSON result is empty.
    co_await std::move(copying);
    co_return QJsonValue();
}

// Keeps the order of the keys and puts a null where one is missing. getCachedDMMessagesOf counts
// on these positions.
QCoro::Task<QJsonValue> readConversationTexts(StoreRecord &record, QStringList keys)
{
    const QJsonObject values = record.object.value(QStringLiteral("values")).toObject();
    QJsonArray out;
    for (const QString &key : std::as_const(keys))
        out.append(values.value(key));
    co_return out;
}

// The entries whose id is in neither tombstone list of chats.
QJsonArray withoutErasedChats(const QJsonArray &entries, const QJsonObject &tombstones)
{
    // Both lists are applied whatever the kind of entry, since conversations, groups and channels
    // all pass through this one function.
    const QSet<QString> conversations = listSet(tombstones, kErasedConversations);
    const QSet<QString> channels = listSet(tombstones, kErasedChannels);
    QJsonArray kept;
    for (const auto &entry : entries) {
        // An entry that is not an object fails the whole list, so damage shows up as an error and
        // not as a chat that quietly went missing.
        if (!entry.isObject())
            throw FormatException(QStringLiteral("A cached list is damaged"));
        const QString id = idText(entry.toObject().value(kIdField));
        if (!conversations.contains(id) && !channels.contains(id))
            kept.append(entry);
    }
    return kept;
}

// The last `count` elements of `list`, and whether they are all of it.
ListTail lastOf(const QJsonArray &list, qsizetype count)
{
    ListTail tail;
    // With 120 elements and a count of 50, this starts at 70 and the tail is not all of the list.
    // With 30 elements the difference is negative, the start becomes 0 and the tail is everything.
    const qsizetype from = std::max<qsizetype>(0, list.size() - count);
    for (qsizetype i = from; i < list.size(); ++i)
        tail.elements.append(list.at(i));
    tail.all = from == 0;
    return tail;
}

// The newest messages kept apart from a conversation's whole list: an object with the newest
// `kNewestMessages` of them and whether they are all of it.
QString newestText(const QJsonArray &kept)
{
    // The flag has to be stored along with the messages: from the short record alone a reader
    // could not tell whether older messages exist.
    const ListTail newest = lastOf(kept, LocalCacheService::kNewestMessages);
    return jsonText(QJsonObject{{QStringLiteral("all"), newest.all}, {QStringLiteral("messages"), newest.elements}});
}

// The newest `count` of the messages kept apart, and whether they are the whole list; nothing when
// the record is damaged.
std::optional<ListTail> newestOf(const QString &text, qsizetype count)
{
    QJsonObject record;
    try {
        record = decodeObject(text);
    } catch (const FormatException &) {
        return std::nullopt;
    }
    const QJsonValue messages = record.value(QStringLiteral("messages"));
    const QJsonValue all = record.value(QStringLiteral("all"));
    // A record of the wrong shape gives nothing instead of throwing, so that the caller can fall
    // back on the whole list.
    if (!messages.isArray() || !all.isBool())
        return std::nullopt;
    ListTail tail = lastOf(messages.toArray(), count);
    // Both flags must hold. If the record keeps the last 50 of 200 messages and 50 are asked for,
    // the tail is all of the record, but the stored flag is false and the answer must be false
    // too.
    tail.all = tail.all && all.toBool();
    return tail;
}

} // namespace

std::shared_ptr<LocalCacheService> LocalCacheService::shared()
{
    return AppInstances::current().shared<LocalCacheService>();
}

void LocalCacheService::resetShared()
{
    // Does nothing while no AppInstances exist.
    if (AppInstances::exists())
        AppInstances::current().reset<LocalCacheService>();
}

LocalCacheService::LocalCacheService() : m_erasures(AppInstances::current().shared<ChatErasureRegistry>()) {}
LocalCacheService::~LocalCacheService() = default;

// Without a user id this falls back on the shared store. The cast gives null if that store is not
// a DmCleanupStore.
std::shared_ptr<DmCleanupStore> LocalCacheService::store() const
{
    if (m_userId)
        return accountStore(*m_userId);
    return std::dynamic_pointer_cast<DmCleanupStore>(DmStore::shared());
}

std::shared_ptr<AccountDmStore> LocalCacheService::accountStore(const QString &userId)
{
    return AccountDmStore::forUser(userId);
}

// Created on first use. A QNetworkAccessManager may be used only from the thread it belongs to, so
// the first call decides which thread that is.
std::shared_ptr<QNetworkAccessManager> LocalCacheService::network()
{
    if (!m_network)
        m_network = std::make_shared<QNetworkAccessManager>();
    return m_network;
}

// --- memo --------------------------------------------------------------------------------

void LocalCacheService::forget(const QString &key)
{
    // The key may be a reference into the very entry removed here, as when remember evicts the
    // front one. It must not be read after the lookup; the rest works through the iterator.
    const auto found = m_memoIndex.find(key);
    if (found == m_memoIndex.end())
        return;
    // Subtracted before the entry is erased, because the size is read from it.
    m_memoCharacters -= found.value()->value.size();
    m_memo.erase(found.value());
    m_memoIndex.erase(found);
}

void LocalCacheService::remember(const QString &key, const QString &value)
{
    // The old value goes first, even if the new one turns out too long to be kept. Otherwise the
    // memo would go on answering with outdated text.
    forget(key);
    if (value.size() > kMemoValueCharacters)
        return;
    // New entries go to the back and a hit does not move them, so the front is the one remembered
    // longest ago. The index holds iterators into the list, and the two must change together.
    m_memo.push_back(MemoEntry{key, Clock::current().monotonicMs(), value});
    m_memoIndex.insert(key, std::prev(m_memo.end()));
    m_memoCharacters += value.size();
    // Two limits apply, the number of entries and their total length, counted in QString
    // characters and not in bytes.
    while (m_memo.size() > size_t(kMemoEntries) || m_memoCharacters > kMemoCharacters)
        forget(m_memo.front().key);
}

// Reads through the memo without looking at tombstones, so filtering is left to the caller. A
// missing key is not remembered and goes to the store each time.
QCoro::Task<std::optional<QString>> LocalCacheService::readText(QString userId, QString key)
{
    auto self = shared_from_this();
    const auto found = m_memoIndex.constFind(key);
    // Age is measured on the monotonic clock, so a change of the system time neither prolongs nor
    // ends an entry's life.
    if (found != m_memoIndex.constEnd() &&
        Clock::current().monotonicMs() - found.value()->savedMs < kMemoLifetimeMs)
        co_return found.value()->value;
    auto store = accountStore(userId);
    const std::optional<QString> value = co_await store->read(key);
    if (!value)
        forget(key);
    else
        remember(key, *value);
    co_return value;
}

// The value of `key` (memo or store) and the tombstones, in one vault transaction on a miss.
QCoro::Task<LocalCacheService::TextAndTombstones> LocalCacheService::readWithTombstones(QString userId, QString key)
{
    auto self = shared_from_this();
    const auto found = m_memoIndex.constFind(key);
    if (found != m_memoIndex.constEnd() &&
        Clock::current().monotonicMs() - found.value()->savedMs < kMemoLifetimeMs) {
        TextAndTombstones result;
        result.text = found.value()->value;
        // The memo saves only the reading of the text. The tombstones still come from the store,
        // so an erasure takes effect on remembered text as well.
        QJsonObject tombstones = co_await deleted(userId);
        result.tombstones = std::move(tombstones);
        co_return result;
    }
    auto store = accountStore(userId);
    const QString tombstonesName = tombstonesKey(userId);
    auto both = std::make_shared<TwoTexts>();
    // Reading both in one transaction gives a text and tombstones that belong to the same state of
    // the store.
    auto pending = store->transaction([key, tombstonesName, both, vault = store->vault()](StoreRecord &r) {
        return readTexts(r, key, tombstonesName, both, vault);
    });
    co_await std::move(pending);
    TextAndTombstones result;
    if (both->first) {
        result.text = std::move(both->first);
        remember(key, *result.text);
    } else {
        forget(key);
    }
    // Without stored tombstones the result keeps its empty object. Damaged ones make decodeObject
    // throw, so the read fails and no unfiltered text is handed out.
    if (both->second)
        result.tombstones = decodeObject(*both->second);
    co_return result;
}

// --- lists and messages ------------------------------------------------------------------

QCoro::Task<> LocalCacheService::writeText(QString userId, QString key, QString text)
{
    auto self = shared_from_this();
    auto store = accountStore(userId);
    // Remembered before the write is awaited, so a read that comes in meanwhile gets the new text.
    // Filtering and the order of writes are the caller's part, as in storeChannelHistory.
    remember(key, text);
    co_await store->write(key, text);
}

QCoro::Task<> LocalCacheService::writeList(QString userId, QString key, QJsonArray entries)
{
    auto self = shared_from_this();
    auto store = accountStore(userId);
    // Taken before the first wait, so lists are written in the order of the calls even when a
    // later, shorter one is encoded sooner.
    const std::shared_ptr<WritePlace> place = erasures().takeWritePlace(store);
    for (;;) {
        // The revision is read before the tombstones. An erasure arriving between the two then
        // shows as a changed revision at the end, at worst causing one more round.
        const qint64 revision = erasures().revision(userId);
        const QJsonObject tombstones = co_await deleted(userId);
        // A list of thousands of chats is filtered and encoded off the UI thread.
        auto encoding =
            runOnWorker([entries, tombstones] { return jsonText(withoutErasedChats(entries, tombstones)); });
        const QString text = co_await std::move(encoding);
        co_await place->turn();
        remember(key, text);
        co_await store->write(key, text);
        // A list written while an erasure ran may hold the erased chat: write it again with the
        // tombstones that erasure left.
        if (erasures().revision(userId) == revision)
            co_return;
    }
}

QCoro::Task<QJsonArray> LocalCacheService::read(QString userId, QString key)
{
    auto self = shared_from_this();
    const TextAndTombstones stored = co_await readWithTombstones(userId, key);
    // A missing record and an empty list look the same to the caller.
    if (!stored.text)
        co_return QJsonArray();
    const QString messagesStart = messagesPrefix(userId);
    // A list of thousands of chats, or a conversation's text, can be several MiB: it is parsed on
    // a worker while the page that asked for it draws itself. (The task is made before the
    // co_await: temporaries inside a co_await expression are destroyed twice by GCC 12.)
    if (!key.startsWith(QStringLiteral("messages/"))) {
        auto parsingList = runOnWorker([text = *stored.text, tombstones = stored.tombstones] {
            return withoutErasedChats(decodeList(text), tombstones);
        });
        co_return co_await std::move(parsingList);
    }
    // The conversation id is what follows messagesPrefix in the key. This holds as long as
    // messagesKey appends the id to that prefix unchanged.
    auto parsing = runOnWorker([text = *stored.text, tombstones = stored.tombstones,
                                conversationId = key.mid(messagesStart.size())] {
        return keptMessages(text, tombstones, conversationId);
    });
    co_return co_await std::move(parsing);
}

QJsonArray LocalCacheService::keptMessages(const QString &text, const QJsonObject &tombstones,
                                           const QString &conversationId)
{
    // Asked before decoding, so the text of an erased conversation is not parsed and cannot fail
    // as damaged.
    if (listHolds(tombstones, kErasedConversations, conversationId))
        return QJsonArray();
    return keptMessages(decodeList(text), tombstones, conversationId);
}

QJsonArray LocalCacheService::keptMessages(const QJsonArray &entries, const QJsonObject &tombstones,
                                           const QString &conversationId)
{
    // Repeated here because getNewestCachedDMMessages calls this overload directly with elements
    // it has already decoded.
    if (listHolds(tombstones, kErasedConversations, conversationId))
        return QJsonArray();
    const QSet<QString> erased = listSet(tombstones, kMessages);
    // The order of the entries is kept. Taking the newest messages from the end of the list
    // depends on it.
    QJsonArray kept;
    for (const auto &entry : entries) {
        if (!entry.isObject())
            throw FormatException(QStringLiteral("A cached list is damaged"));
        const QJsonObject message = entry.toObject();
        if (erased.contains(conversationId + QLatin1Char('/') + idText(message.value(kIdField))))
            continue;
        kept.append(markErasedReply(message, tombstones, kMessages, conversationId));
    }
    return kept;
}

QCoro::Task<> LocalCacheService::cacheDMConversations(QString userId, QJsonArray conversations)
{
    // Conversations, groups and channels share writeList and read, and differ only in their key.
    return writeList(userId, conversationsKey(userId), std::move(conversations));
}

QCoro::Task<QJsonArray> LocalCacheService::getCachedDMConversations(QString userId)
{
    return read(userId, conversationsKey(userId));
}

QCoro::Task<> LocalCacheService::cacheGroups(QString userId, QJsonArray groups)
{
    return writeList(userId, groupsKey(userId), std::move(groups));
}

QCoro::Task<QJsonArray> LocalCacheService::getCachedGroups(QString userId)
{
    return read(userId, groupsKey(userId));
}

QCoro::Task<> LocalCacheService::cacheChannels(QString userId, QJsonArray channels)
{
    return writeList(userId, channelsKey(userId), std::move(channels));
}

QCoro::Task<QJsonArray> LocalCacheService::getCachedChannels(QString userId)
{
    return read(userId, channelsKey(userId));
}

QCoro::Task<> LocalCacheService::cacheDMMessages(QString userId, QString conversationId, QJsonArray messages,
                                                 StoreValues alongside)
{
    // The extra values end up in the same writeAll as the messages, so they are handed to the
    // store together.
    return cacheDMMessagesOf(std::move(userId), ConversationMessages{{conversationId, std::move(messages)}},
                             std::move(alongside));
}

QCoro::Task<> LocalCacheService::cacheDMMessagesOf(QString userId, ConversationMessages conversations,
                                                   StoreValues alongside)
{
    auto self = shared_from_this();
    // Prepared at once, stored in the order asked for: a long conversation still being encoded is
    // not overtaken by a shorter write asked for after it.
    std::shared_ptr<WritePlace> place = erasures().takeWritePlace(accountStore(userId));
    // The place is already taken when the user id is moved away, so the order of these two
    // statements must stay.
    co_await storeMessages(std::move(userId), std::move(conversations), std::move(alongside), std::move(place));
}

QCoro::Task<> LocalCacheService::storeMessages(QString userId, ConversationMessages conversations,
                                               StoreValues alongside, std::shared_ptr<WritePlace> place)
{
    auto self = shared_from_this();
    auto store = accountStore(userId);
    // Each round filters the original messages again through the current tombstones. The loop ends
    // when no erasure interfered with a write or when no conversation is left.
    while (!conversations.isEmpty()) {
        const qint64 revision = erasures().revision(userId);
        const QJsonObject tombstones = co_await deleted(userId);
        // Done before encoding, so the texts made below match the remaining conversations index by
        // index.
        conversations.removeIf([&tombstones](const std::pair<QString, QJsonArray> &conversation) {
            return listHolds(tombstones, kErasedConversations, conversation.first);
        });
        if (conversations.isEmpty())
            break;
        // Long conversations are filtered and encoded off the UI thread.
        auto encoding = runOnWorker([conversations, tombstones] {
            const QSet<QString> erased = listSet(tombstones, kMessages);
            QList<std::pair<QString, QString>> texts;
            for (const auto &[conversationId, messages] : conversations) {
                QJsonArray kept;
                for (const auto &entry : messages) {
                    const QJsonObject message = entry.toObject();
                    const QString id = idText(message.value(kIdField));
                    // A message without an id could not be matched with a tombstone later, so it
                    // is not cached.
                    if (id.isEmpty())
                        continue;
                    // A queued outbox copy: the outbox, not the cache, owns it until the server
                    // confirms.
                    if (message.contains(QStringLiteral("taskId")) && !message.value(QStringLiteral("taskId")).isNull())
                        continue;
                    if (erased.contains(conversationId + QLatin1Char('/') + id))
                        continue;
                    // The fields below are removed from a copy, which leaves the caller's messages
                    // as they are.
                    QJsonObject copy = markErasedReply(message, tombstones, kMessages, conversationId);
                    copy.remove(QStringLiteral("localBytes"));
                    copy.remove(QStringLiteral("localAudio"));
                    kept.append(copy);
                }
                // The newest record is made from the filtered list, so both texts leave out the
                // same messages.
                texts.append({jsonText(kept), newestText(kept)});
            }
            return texts;
        });
        const QList<std::pair<QString, QString>> texts = co_await std::move(encoding);
        // Encoding may overlap with that of other writers. Only from here on does the order
        // matter, and the memo is updated in that order as well.
        co_await place->turn();
        StoreValues values;
        for (qsizetype i = 0; i < conversations.size(); ++i) {
            const QString key = messagesKey(userId, conversations.at(i).first);
            const QString newestKey = newestMessagesKey(userId, conversations.at(i).first);
            // Only the whole list is remembered (one entry per conversation); a newest record
            // remembered by a read is forgotten, to be read again as sealed with the list.
            remember(key, texts.at(i).first);
            forget(newestKey);
            values.append({key, texts.at(i).first});
            values.append({newestKey, texts.at(i).second});
        }
        // The exchange empties the extra values, so a second round after an erasure does not write
        // them again.
        values += std::exchange(alongside, {});
        // One call writes each list together with its newest record, so that the short record does
        // not fall out of step with the whole.
        co_await store->writeAll(std::move(values));
        if (erasures().revision(userId) == revision)
            co_return;
        // An erasure ran meanwhile: undo the writes of the conversations it erased, and write the
        // others again through the new tombstones.
        const QJsonObject now = co_await deleted(userId);
        QStringList undone;
        conversations.removeIf([&](const std::pair<QString, QJsonArray> &conversation) {
            if (!listHolds(now, kErasedConversations, conversation.first))
                return false;
            // Both records hold messages of the erased conversation, so both have to go.
            undone << messagesKey(userId, conversation.first) << newestMessagesKey(userId, conversation.first);
            return true;
        });
        if (!undone.isEmpty()) {
            co_await store->purgeKeys(undone, QStringList());
            // Forgotten after the purge, since a read running during it could have put the old
            // text back into the memo.
            for (const QString &key : std::as_const(undone))
                forget(key);
        }
    }
    // Every conversation is erased: what goes beside them is written alone.
    if (!alongside.isEmpty()) {
        // Reached with values left only if no round wrote anything. The turn is still awaited, so
        // that they keep their place among the other writes.
        co_await place->turn();
        co_await store->writeAll(std::exchange(alongside, {}));
    }
}

QCoro::Task<QJsonArray> LocalCacheService::getCachedDMMessages(QString userId, QString conversationId)
{
    return read(userId, messagesKey(userId, conversationId));
}

QCoro::Task<LocalCacheService::NewestMessages> LocalCacheService::getNewestCachedDMMessages(QString userId,
                                                                                          QString conversationId,
                                                                                          qsizetype count)
{
    auto self = shared_from_this();
    // The short record holds at most kNewestMessages, so a larger count goes straight to the whole
    // list.
    if (count <= kNewestMessages) {
        const TextAndTombstones newest = co_await readWithTombstones(userId, newestMessagesKey(userId, conversationId));
        if (newest.text) {
            auto parsing = runOnWorker(
                [text = *newest.text, tombstones = newest.tombstones, conversationId, count]() -> std::optional<NewestMessages> {
                    const std::optional<ListTail> tail = newestOf(text, count);
                    if (!tail) // damaged: the whole list tells
                        return std::nullopt;
                    // The tail is cut first and filtered after, so the answer can hold fewer than
                    // the count. The flag speaks of the stored list and not of the filtered one.
                    return NewestMessages{keptMessages(tail->elements, tombstones, conversationId), tail->all};
                });
            std::optional<NewestMessages> read = co_await std::move(parsing);
            // Nothing here means the short record was damaged, and control goes on to the whole
            // list below.
            if (read)
                co_return *std::move(read);
        }
    }
    // Lists written before the newest were kept apart: only the end of the whole text is read.
    const TextAndTombstones stored = co_await readWithTombstones(userId, messagesKey(userId, conversationId));
    if (!stored.text)
        co_return NewestMessages{};
    // Only the end of the text is read to find where the newest elements start, and only they are
    // converted and parsed: a long history costs the first paint nothing here.
    auto parsing = runOnWorker([text = *stored.text, tombstones = stored.tombstones, conversationId, count] {
        if (listHolds(tombstones, kErasedConversations, conversationId))
            return NewestMessages{};
        const std::optional<ListTail> tail = decodeListTailFromEnd(text, count);
        // When the end cannot be read by itself, the full parse either throws for damaged text or
        // returns the whole list, which may be longer than the count and is therefore marked as
        // all.
        if (!tail) // the whole parse tells why
            return NewestMessages{keptMessages(text, tombstones, conversationId), true};
        return NewestMessages{keptMessages(tail->elements, tombstones, conversationId), tail->all};
    });
    co_return co_await std::move(parsing);
}

QCoro::Task<QList<QJsonArray>> LocalCacheService::getCachedDMMessagesOf(QString userId, QStringList conversationIds)
{
    auto self = shared_from_this();
    QStringList keys;
    for (const QString &conversationId : std::as_const(conversationIds))
        keys << messagesKey(userId, conversationId);
    // The memo answers what it holds; the rest and the tombstones come in one transaction.
    QList<std::optional<QString>> texts(keys.size());
    QStringList missing;
    // One reading of the clock for the whole loop, so all keys are judged by the same moment.
    const qint64 now = Clock::current().monotonicMs();
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const auto found = m_memoIndex.constFind(keys.at(i));
        if (found != m_memoIndex.constEnd() && now - found.value()->savedMs < kMemoLifetimeMs)
            texts[i] = found.value()->value;
        else
            missing << keys.at(i);
    }
    auto store = accountStore(userId);
    QStringList asked = missing;
    // The tombstones are asked for last, which puts them at index missing.size() in the answer.
    // They are read even when the memo holds all the texts.
    asked << tombstonesKey(userId);
    auto pending = store->transaction([asked](StoreRecord &r) { return readConversationTexts(r, asked); });
    const QJsonArray read = (co_await std::move(pending)).toArray();
    // Here i walks the keys and m the answers. For keys A, B, C with B in the memo, the answer is
    // A, C, tombstones: A takes index 0, B is skipped, C takes index 1 and the tombstones are at
    // 2.
    for (qsizetype i = 0, m = 0; i < keys.size(); ++i) {
        if (texts.at(i))
            continue;
        const QJsonValue value = read.at(m++);
        if (value.isString()) {
            texts[i] = value.toString();
            remember(keys.at(i), *texts.at(i));
        } else {
            forget(keys.at(i));
        }
    }
    const QJsonValue tombstoneText = read.at(missing.size());
    const QJsonObject tombstones = tombstoneText.isString() ? decodeObject(tombstoneText.toString()) : QJsonObject();
    QList<QJsonArray> out;
    // The result has one list per id in the order asked, an empty one where nothing is stored.
    // Callers can match the two by index.
    for (qsizetype i = 0; i < keys.size(); ++i)
        out << (texts.at(i) ? keptMessages(*texts.at(i), tombstones, conversationIds.at(i)) : QJsonArray());
    co_return out;
}

QCoro::Task<> LocalCacheService::cacheChannelHistory(QString userId, QString channelId, QJsonObject channel,
                                                     std::optional<QString> nextCursor, QJsonArray items)
{
    auto self = shared_from_this();
    // The place is taken here and handed on, so histories keep the order of the calls however long
    // each one takes to encode.
    std::shared_ptr<WritePlace> place = erasures().takeWritePlace(accountStore(userId));
    co_await storeChannelHistory(std::move(userId), std::move(channelId), std::move(channel), std::move(nextCursor),
                                 std::move(items), std::move(place));
}

QCoro::Task<> LocalCacheService::storeChannelHistory(QString userId, QString channelId, QJsonObject channel,
                                                     std::optional<QString> nextCursor, QJsonArray items,
                                                     std::shared_ptr<WritePlace> place)
{
    auto self = shared_from_this();
    const QString key = historyKey(userId, channelId);
    for (;;) {
        const qint64 revision = erasures().revision(userId);
        const QJsonObject tombstones = co_await deleted(userId);
        // Checked in each round, so a channel erased before this read of the tombstones is not
        // written at all.
        if (listHolds(tombstones, kErasedChannels, channelId))
            co_return;
        // A long history is filtered and written out off the UI thread. The worker only reads the
        // updates it shares with the screen: the text is written piece by piece, never by putting
        // shared objects into a new list.
        auto encoding = runOnWorker([items, tombstones, channel, nextCursor, channelId] {
            const QSet<QString> erased = listSet(tombstones, kUpdates);
            QByteArray out;
            out += "{\"channel\":";
            appendCompactJson(out, channel);
            out += ",\"items\":[";
            // The comma depends on what has been written and not on the position: if the first
            // item is erased, the second one is written without a comma before it.
            bool first = true;
            for (const auto &entry : items) {
                const QJsonObject item = entry.toObject();
                if (erased.contains(channelId + QLatin1Char('/') + idText(item.value(kIdField))))
                    continue;
                if (!first)
                    out += ',';
                first = false;
                appendCompactJson(out, markErasedReply(item, tombstones, kUpdates, channelId));
            }
            out += "],\"nextCursor\":";
            // No further page is stored as a null, so the field is present either way.
            appendCompactJson(out, nextCursor ? QJsonValue(*nextCursor) : QJsonValue());
            out += '}';
            return QString::fromUtf8(out);
        });
        const QString text = co_await std::move(encoding);
        co_await place->turn();
        co_await writeText(userId, key, text);
        if (erasures().revision(userId) == revision)
            co_return;
        // An erased channel takes its whole record with it. If the revision moved for another
        // reason, such as one erased update, the next round writes the history again without it.
        if (co_await channelDeleted(userId, channelId)) {
            auto store = accountStore(userId);
            const QStringList written{key};
            co_await store->purgeKeys(written, QStringList());
            forget(key);
            co_return;
        }
    }
}

QCoro::Task<std::optional<QJsonObject>> LocalCacheService::getCachedChannelHistory(QString userId, QString channelId)
{
    auto self = shared_from_this();
    const TextAndTombstones stored = co_await readWithTombstones(userId, historyKey(userId, channelId));
    // Nothing is returned both for an erased channel and for one without a stored history. A
    // damaged history throws instead, from the worker's decoding.
    if (listHolds(stored.tombstones, kErasedChannels, channelId) || !stored.text)
        co_return std::nullopt;
    // A history of thousands of updates is parsed and filtered on a worker.
    auto parsing = runOnWorker([text = *stored.text, tombstones = stored.tombstones, channelId] {
        QJsonObject history = decodeObject(text);
        const QSet<QString> erased = listSet(tombstones, kUpdates);
        QJsonArray kept;
        const QJsonArray items = history.value(QStringLiteral("items")).toArray();
        for (const auto &entry : items) {
            const QJsonObject item = entry.toObject();
            if (erased.contains(channelId + QLatin1Char('/') + idText(item.value(kIdField))))
                continue;
            kept.append(markErasedReply(item, tombstones, kUpdates, channelId));
        }
        // Only the items are replaced, so the channel and the cursor come back as they were
        // stored.
        history.insert(QStringLiteral("items"), kept);
        return history;
    });
    co_return co_await std::move(parsing);
}

// --- tombstones --------------------------------------------------------------------------

QCoro::Task<QJsonObject> LocalCacheService::deleted(QString userId)
{
    // Goes to the store directly and not through the memo, because the checks made before and
    // after a wait are useful only if the second one can see a new erasure.
    auto store = accountStore(userId);
    const std::optional<QString> text = co_await store->read(tombstonesKey(userId));
    if (!text)
        co_return QJsonObject();
    co_return decodeObject(*text);
}

bool LocalCacheService::contains(const QJsonObject &tombstones, const QString &list, const QString &text)
{
    return listHolds(tombstones, list, text);
}

QCoro::Task<bool> LocalCacheService::conversationDeleted(QString userId, QString conversationId)
{
    const QJsonObject tombstones = co_await deleted(userId);
    co_return listHolds(tombstones, kErasedConversations, conversationId);
}

QCoro::Task<bool> LocalCacheService::channelDeleted(QString userId, QString channelId)
{
    const QJsonObject tombstones = co_await deleted(userId);
    co_return listHolds(tombstones, kErasedChannels, channelId);
}

// Two equal readings tell a caller that no erasure moved the revision between them. The write
// loops here use the same test.
qint64 LocalCacheService::deletionRevision(const QString &userId)
{
    return ChatErasureRegistry::shared().revision(userId);
}

QCoro::Task<> LocalCacheService::pendingPurge(QString userId)
{
    co_await drainedPurges(AppInstances::current().shared<ChatErasureRegistry>(), userId);
}

// The registry is taken by value as a shared pointer, so it lives until the wait is over even if
// the service that passed it is gone.
QCoro::Task<> LocalCacheService::drainedPurges(std::shared_ptr<ChatErasureRegistry> erasures, QString userId)
{
    std::shared_ptr<SerialChain> chain;
    try {
        chain = erasures->chainFor(accountStore(userId));
    } catch (const std::exception &) {
        co_return; // no account store, so nothing can be queued on it
    }
    co_await chain->drained();
}

// --- attachments -------------------------------------------------------------------------

QCoro::Task<bool> LocalCacheService::attachmentDeleted(QString userId, QString scopeId, QString attachmentId)
{
    const QJsonObject tombstones = co_await deleted(userId);
    // A scope can be a conversation or a channel. Erasing either one covers its attachments,
    // without an entry for each of them.
    co_return listHolds(tombstones, kErasedConversations, scopeId) || listHolds(tombstones, kErasedChannels, scopeId) ||
        listHolds(tombstones, kAttachments, scopeId + QLatin1Char('/') + attachmentId);
}

QCoro::Task<> LocalCacheService::cacheAttachment(QString userId, QString scopeId, QString attachmentId, QByteArray bytes)
{
    auto self = shared_from_this();
    if (co_await attachmentDeleted(userId, scopeId, attachmentId))
        co_return;
    auto store = accountStore(userId);
    const QString key = attachmentKey(userId, scopeId, attachmentId);
    co_await store->writeBytes(key, bytes);
    // An erasure that ran during the write left these bytes behind.
    if (co_await attachmentDeleted(userId, scopeId, attachmentId))
        co_await store->removeBytes(key);
}

// A second caller for the same key joins the running load, and its own fetch is then not called.
QCoro::Task<QByteArray> LocalCacheService::attachment(QString userId, QString scopeId, QString attachmentId, Fetch fetch)
{
    auto self = shared_from_this();
    const QString key = attachmentKey(userId, scopeId, attachmentId);
    const SharedTask<QByteArray> running = m_attachmentFetches.value(key);
    if (running.isValid())
        co_return co_await running.result();
    const auto load = SharedTask<QByteArray>::start(loadAttachment(userId, scopeId, attachmentId, std::move(fetch)));
    // A load that finished at once needs no sharing and is not entered. The entry has to be made
    // before the detached task starts, since that task looks for it.
    if (!load.isDone()) {
        m_attachmentFetches.insert(key, load);
        startDetached(forgetAttachmentLoad(key, load));
    }
    co_return co_await load.result();
}

QCoro::Task<> LocalCacheService::forgetAttachmentLoad(QString key, SharedTask<QByteArray> load)
{
    auto self = shared_from_this();
    try {
        co_await load.result();
    } catch (...) {
        // Its waiters get the failure; the table only frees the key for the next call.
    }
    // Unlike profile photos, a finished load leaves the table whether it failed or not, as the
    // store keeps the bytes. The comparison spares a newer load under the same key.
    if (m_attachmentFetches.value(key) == load)
        m_attachmentFetches.remove(key);
}

// Tries the cached copy, then the caller's fetch. A failure of the fetch reaches the callers,
// while a failure to read or store the cached copy is logged and does not stop the load.
QCoro::Task<QByteArray> LocalCacheService::loadAttachment(QString userId, QString scopeId, QString attachmentId,
                                                          Fetch fetch)
{
    auto self = shared_from_this();
    const QString deletedText = QStringLiteral("This attachment was deleted");
    if (co_await attachmentDeleted(userId, scopeId, attachmentId))
        throw StateException(deletedText);
    auto store = accountStore(userId);
    const QString key = attachmentKey(userId, scopeId, attachmentId);
    std::optional<QByteArray> cached;
    try {
        cached = co_await store->readBytes(key);
    } catch (const std::exception &failure) {
        qCWarning(lcStorage) << "cached attachment unreadable, fetching it again:" << chatFailureDetails(failure);
    }
    if (cached) {
        // Starts as true so that unreadable tombstones count as an erasure here: the cached copy
        // is withheld and the attachment is fetched again.
        bool erased = true;
        try {
            erased = co_await attachmentDeleted(userId, scopeId, attachmentId);
        } catch (const std::exception &failure) {
            qCWarning(lcStorage) << "tombstones unreadable, fetching the attachment again:" << chatFailureDetails(failure);
        }
        if (!erased)
            co_return *cached;
    }
    auto pending = fetch();
    const QByteArray bytes = co_await std::move(pending);
    try {
        co_await cacheAttachment(userId, scopeId, attachmentId, bytes);
    } catch (const std::exception &failure) {
        qCWarning(lcStorage) << "fetched attachment not cached:" << chatFailureDetails(failure);
    }
    // Stands outside the try blocks on purpose of order: the fetched bytes are returned only after
    // the tombstones have been read once more, and if they cannot be read the call fails.
    if (co_await attachmentDeleted(userId, scopeId, attachmentId))
        throw StateException(deletedText);
    co_return bytes;
}

} // namespace nestova

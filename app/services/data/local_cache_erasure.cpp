// The erasure of conversations, channels, messages, channel updates and attachments, the
// restore of a chat the user can reach again, and the list of what the device holds.
#include <QJsonArray>

#include "app/services/data/account_dm_store.h"
#include "app/services/data/cache_records.h"
#include "app/services/data/chat_erasure_registry.h"
#include "app/services/data/local_cache_service.h"

namespace nestova {

using namespace cache_records;

namespace {

void addUnique(QStringList &list, const QString &text)
{
    if (!list.contains(text))
        list << text;
}

// The text of an optional id field ("given" when it is a non-empty text or number).
QString givenId(const QJsonObject &record, const QString &field)
{
    return idText(record.value(field));
}

} // namespace

// Queues the erasure on the account's chain, so its read, change and write of the tombstones
// cannot interleave with another erasure or a restore. The step holds copies of the user id and
// record and a reference to the service, since it may start only after earlier steps have ended.
QCoro::Task<> LocalCacheService::purgeChat(QString userId, QJsonObject record)
{
    auto self = shared_from_this();
    auto store = accountStore(userId);
    std::function<QCoro::Task<>()> step = [self, userId, record] { return self->erase(userId, record); };
    co_await runOnErasureChain<void>(store, std::move(step));
}

// The revision is the one the caller saw when it looked. It is compared when the step runs, not
// when it is queued, so an erasure waiting ahead on the chain still counts.
QCoro::Task<> LocalCacheService::restoreAccess(QString userId, QString chatId, qint64 revision)
{
    auto self = shared_from_this();
    auto store = accountStore(userId);
    std::function<QCoro::Task<>()> step = [self, userId, chatId, revision] {
        return self->restore(userId, chatId, revision);
    };
    co_await runOnErasureChain<void>(store, std::move(step));
}

// Answers from "cleanedMessages", which erase writes only after the conversation was rewritten and
// its last message cleared. The "messages" tombstone is no substitute: it is stored before any
// data is removed, so it also exists for an erasure that stopped halfway.
QCoro::Task<bool> LocalCacheService::messagePurged(QString userId, QString conversationId, QString messageId)
{
    const QJsonObject tombstones = co_await deleted(userId);
    co_return listHolds(tombstones, QStringLiteral("cleanedMessages"), conversationId + QLatin1Char('/') + messageId);
}

// The map and the order list share their keys, so an entry has to leave both together.
void LocalCacheService::dropPhotoLoad(const QString &key)
{
    m_photoFetches.remove(key);
    m_photoOrder.removeAll(key);
}

// Works in a fixed order: gather keys and tombstones, store the tombstones, trim lists and
// preferences, purge the store, then rewrite the message list or channel history that stays. A run
// that stops after the tombstones are stored leaves the data marked as erased, and applying the
// same record again carries on with what is left.
QCoro::Task<> LocalCacheService::erase(QString userId, QJsonObject record)
{
    auto self = shared_from_this();
    // Raised before the first suspension, so a restore that looked earlier loses. If its caller
    // saw revision 4 and this makes it 5, the restore returns without changing anything.
    erasures().raiseRevision(userId);
    auto store = accountStore(userId);

    const QString kind = record.value(QStringLiteral("kind")).toString();
    const QString target = idText(record.value(QStringLiteral("targetId")));
    const QString conversationId = givenId(record, QStringLiteral("conversationId"));
    const QString channelId = givenId(record, QStringLiteral("channelId"));
    const bool hasConversation = !conversationId.isEmpty();
    const bool hasChannel = !channelId.isEmpty();
    const bool chatKind = kind == QLatin1String("conversation") || kind == QLatin1String("channel");
    // This is a working copy: marks added to it take effect only with the write further down.
    // Running on the erasure chain keeps other erasures from changing the stored record in the
    // meantime.
    QJsonObject tombstones = co_await deleted(userId);

    QStringList exactKeys;
    QStringList prefixes;
    QStringList chats;
    if (hasConversation)
        chats << conversationId;
    if (hasChannel)
        addUnique(chats, channelId);
    QStringList attachmentIds;
    const QJsonArray listed = record.value(QStringLiteral("attachmentIds")).toArray();
    for (const auto &id : listed) {
        if (id.isString())
            addUnique(attachmentIds, id.toString());
    }

    if (kind == QLatin1String("message") && hasConversation) {
        // The record need not name the message's attachment, so the cached copy is searched for it
        // now. Once the list is rewritten below, nothing there would connect the message with its
        // attachment any more.
        const std::optional<QString> text = co_await store->read(messagesKey(userId, conversationId));
        if (text) {
            const QJsonArray messages = decodeList(*text);
            for (const auto &entry : messages) {
                const QJsonObject message = entry.toObject();
                const QJsonValue attachment = message.value(QStringLiteral("attachmentId"));
                if (idText(message.value(kIdField)) == target && attachment.isString())
                    addUnique(attachmentIds, attachment.toString());
            }
        }
        addTo(tombstones, QStringLiteral("messages"), conversationId + QLatin1Char('/') + target);
        // The closing slash limits the prefix to this one message: conversation c1 and message m7
        // give "c1/m7/", which leaves the previews of m70 alone.
        prefixes << previewPrefix(userId) + conversationId + QLatin1Char('/') + target + QLatin1Char('/');
    }
    if (kind == QLatin1String("channel_update") && hasChannel) {
        // As with messages, the cached history has to give up the attachment id before the update
        // is filtered out of it.
        const std::optional<QString> text = co_await store->read(historyKey(userId, channelId));
        if (text) {
            const QJsonArray items = decodeObject(*text).value(QStringLiteral("items")).toArray();
            for (const auto &entry : items) {
                const QJsonObject item = entry.toObject();
                const QJsonValue attachment = item.value(QStringLiteral("attachmentId"));
                if (idText(item.value(kIdField)) == target && attachment.isString())
                    addUnique(attachmentIds, attachment.toString());
            }
        }
        addTo(tombstones, QStringLiteral("updates"), channelId + QLatin1Char('/') + target);
        prefixes << previewPrefix(userId) + channelId + QLatin1Char('/') + target + QLatin1Char('/');
    }

    auto eraseAttachment = [&](const QString &scope, const QString &attachmentId) {
        addTo(tombstones, QStringLiteral("attachments"), scope + QLatin1Char('/') + attachmentId);
        addUnique(exactKeys, attachmentKey(userId, scope, attachmentId));
    };
    // Attachment keys contain their scope, so a record with both a conversation and a channel
    // needs each attachment erased under both: c1, h2 and a5 give c1/a5 and h2/a5.
    for (const auto &chat : std::as_const(chats)) {
        for (const auto &attachmentId : std::as_const(attachmentIds))
            eraseAttachment(chat, attachmentId);
    }
    // The server names a deleted attachment by its own id, in the scope of its conversation
    // (else its channel).
    if (kind == QLatin1String("attachment") && !target.isEmpty()) {
        const QString scope = hasConversation ? conversationId : channelId;
        // Without a scope no key can be formed, so such a record marks no attachment under its own
        // id.
        if (!scope.isEmpty())
            eraseAttachment(scope, target);
    }

    if (chatKind) {
        if (hasConversation) {
            addTo(tombstones, kErasedConversations, conversationId);
            addUnique(exactKeys, messagesKey(userId, conversationId));
            addUnique(exactKeys, newestMessagesKey(userId, conversationId));
        }
        if (hasChannel) {
            addTo(tombstones, kErasedChannels, channelId);
            addUnique(exactKeys, historyKey(userId, channelId));
        }
        // Here the conversation is named by targetId alone. Adding it to chats lets the prefixes
        // below and the later picture, list and preference steps cover it too.
        if (kind == QLatin1String("conversation") && !hasConversation && !target.isEmpty()) {
            addTo(tombstones, kErasedConversations, target);
            addUnique(chats, target);
            addUnique(exactKeys, messagesKey(userId, target));
            addUnique(exactKeys, newestMessagesKey(userId, target));
        }
        // Prefixes reach attachments and previews that the record does not list. They end in a
        // slash so that erasing chat 12 spares chat 123.
        for (const auto &chat : std::as_const(chats)) {
            prefixes << attachmentPrefix(userId) + chat + QLatin1Char('/');
            prefixes << previewPrefix(userId) + chat + QLatin1Char('/');
        }
    }

    // A picture has to go from three places: the stored keys, by way of exactKeys, the set of
    // photos erased in this process, and the photo loads kept by this service.
    auto eraseProfile = [&](const QString &key) {
        addUnique(exactKeys, key);
        erasures().erasedProfiles().insert(key);
        dropPhotoLoad(key);
    };
    // Picture keys noted by an earlier run are taken up again. That run may have removed the list
    // entry, which was the other place to learn them from.
    for (const auto &chat : std::as_const(chats)) {
        const QJsonArray pictures = tombstones.value(QStringLiteral("pictures/") + chat).toArray();
        for (const auto &picture : pictures)
            eraseProfile(picture.toString());
    }

    // From here on every cache read and write obeys the new tombstones.
    const QString tombstonesName = tombstonesKey(userId);
    co_await store->write(tombstonesName, jsonText(tombstones));

    const QStringList listKeys{conversationsKey(userId), groupsKey(userId), channelsKey(userId)};
    for (const QString &listKey : listKeys) {
        const std::optional<QString> text = co_await store->read(listKey);
        if (text && chatKind) {
            const QJsonArray entries = decodeList(*text);
            QJsonArray kept;
            bool picturesAdded = false;
            for (const auto &entry : entries) {
                const QJsonObject map = entry.toObject();
                const QString id = idText(map.value(kIdField));
                if (!chats.contains(id)) {
                    kept.append(entry);
                    continue;
                }
                // pictureUrl is consulted only when photoUrl is not text. An entry with neither
                // leaves no picture to erase.
                QJsonValue photo = map.value(QStringLiteral("photoUrl"));
                if (!photo.isString())
                    photo = map.value(QStringLiteral("pictureUrl"));
                if (photo.isString()) {
                    const QString key = profileKey(photo.toString());
                    eraseProfile(key);
                    // addTo stands on the left of the || so that it runs for each picture. With
                    // the operands swapped, the first true would skip it and later keys would go
                    // unrecorded.
                    picturesAdded = addTo(tombstones, QStringLiteral("pictures/") + id, key) || picturesAdded;
                }
            }
            // Stored before the shortened list: if the run stopped between the two writes in the
            // other order, the picture keys would be lost along with the entries that named them.
            if (picturesAdded)
                co_await store->write(tombstonesName, jsonText(tombstones));
            // Only a chat's own erasure takes its entry out of the lists; a message erasure
            // keeps the conversation listed (its last message is cleared below).
            if (kept.size() != entries.size())
                co_await store->write(listKey, jsonText(kept));
        }
        // Forgotten for message, update and attachment erasures as well, not only when the list
        // was rewritten, so no copy from before the tombstones stays in memory.
        forget(listKey);
    }

    const QString preferencesName = preferencesKey(userId);
    const std::optional<QString> preferences = co_await store->read(preferencesName);
    // Only the stored record changes here. A ChatPreferences already in memory needs its own
    // forget call, or its next save writes the pin or archived mark back.
    if (preferences && chatKind) {
        QJsonObject stored = decodeObject(*preferences);
        QJsonObject pins = stored.value(QStringLiteral("pins")).toObject();
        for (const auto &chat : std::as_const(chats))
            pins.remove(chat);
        QJsonArray archived;
        const QJsonArray previous = stored.value(QStringLiteral("archived")).toArray();
        for (const auto &id : previous) {
            if (!chats.contains(idText(id)))
                archived.append(id);
        }
        stored.insert(QStringLiteral("pins"), pins);
        stored.insert(QStringLiteral("archived"), archived);
        co_await store->write(preferencesName, jsonText(stored));
    }

    // For a single message or update this removes attachments and previews but not the message
    // list or history, which still holds other entries and is rewritten further down.
    co_await store->purgeKeys(exactKeys, prefixes);

    QStringList profileKeys;
    for (const auto &key : std::as_const(exactKeys)) {
        if (key.startsWith(QStringLiteral("profile/")))
            profileKeys << key;
    }
    // Of the gathered keys only the profile pictures are purged from the app's plain store as
    // well. If that store is not a DmCleanupStore, the cast gives null and the step is skipped.
    if (!profileKeys.isEmpty()) {
        if (auto plain = std::dynamic_pointer_cast<DmCleanupStore>(DmStore::shared()))
            co_await plain->purgeKeys(profileKeys, QStringList());
    }

    // Keys are collected first and forgotten afterwards, so m_memo does not change while it is
    // being iterated.
    QStringList stale;
    for (const auto &entry : m_memo) {
        if (exactKeys.contains(entry.key) ||
            std::any_of(prefixes.begin(), prefixes.end(), [&](const QString &p) { return entry.key.startsWith(p); }))
            stale << entry.key;
    }
    for (const auto &key : std::as_const(stale))
        forget(key);

    // What is read here to be written back waits for the writes asked for before it: read first,
    // it would be stored over them.
    if (kind == QLatin1String("message") && hasConversation) {
        // From here, writes asked for later wait until this place is let go, while turn() waits
        // for the earlier ones. The read that follows therefore sees their result and cannot be
        // overtaken before it is stored again.
        std::shared_ptr<WritePlace> place = erasures().takeWritePlace(store);
        co_await place->turn();
        // The read obeys the tombstones stored above, so the erased message is already left out.
        // Writing the result back is what takes it out of the stored list.
        const QJsonArray remaining = co_await getCachedDMMessages(userId, conversationId);
        ConversationMessages rewritten;
        rewritten.append({conversationId, remaining});
        // The place is handed over rather than taken anew: a second place would wait for this one,
        // still held here, and its turn would never come.
        co_await storeMessages(userId, std::move(rewritten), StoreValues(), std::move(place));
        const QStringList chatLists{conversationsKey(userId), groupsKey(userId)};
        for (const QString &listKey : chatLists) {
            const std::optional<QString> text = co_await store->read(listKey);
            if (!text)
                continue;
            QJsonArray entries = decodeList(*text);
            for (qsizetype i = 0; i < entries.size(); ++i) {
                QJsonObject map = entries.at(i).toObject();
                if (idText(map.value(kIdField)) == conversationId) {
                    // Set to null whichever message was erased, without checking that it was the
                    // last one, so the list cannot go on showing erased text.
                    map.insert(QStringLiteral("lastMessage"), QJsonValue());
                    entries.replace(i, map);
                }
            }
            co_await store->write(listKey, jsonText(entries));
            forget(listKey);
        }
        // Must stay behind the rewrite and the list updates, because messagePurged answers true as
        // soon as this mark is stored.
        addTo(tombstones, QStringLiteral("cleanedMessages"), conversationId + QLatin1Char('/') + target);
        co_await store->write(tombstonesName, jsonText(tombstones));
    }

    // Follows the same pattern as the message case: wait for the turn, read through the
    // tombstones, store what remains. Without a cached history nothing is written, and the place
    // is let go at the end of the block so that later writes can proceed.
    if (kind == QLatin1String("channel_update") && hasChannel) {
        std::shared_ptr<WritePlace> place = erasures().takeWritePlace(store);
        co_await place->turn();
        const std::optional<QJsonObject> history = co_await getCachedChannelHistory(userId, channelId);
        if (history) {
            const QJsonValue cursor = history->value(QStringLiteral("nextCursor"));
            // The cursor is carried over so that paging continues where it stood. Anything but
            // text, such as null or a missing field, becomes no cursor.
            const std::optional<QString> nextCursor =
                cursor.isString() ? std::optional<QString>(cursor.toString()) : std::nullopt;
            const QJsonObject channel = history->value(QStringLiteral("channel")).toObject();
            const QJsonArray items = history->value(QStringLiteral("items")).toArray();
            co_await storeChannelHistory(userId, channelId, channel, nextCursor, items, std::move(place));
        }
    }
}

// Lifts only the marks on the chat as a whole. Tombstones of single messages, updates, attachments
// and pictures stay, so what was erased one by one remains erased after access returns. The
// revision check holds until the write, because erasures queued later on the chain have to wait
// for this step.
QCoro::Task<> LocalCacheService::restore(QString userId, QString chatId, qint64 revision)
{
    auto self = shared_from_this();
    // An erasure that ran since the caller looked wins.
    if (erasures().revision(userId) != revision)
        co_return;
    QJsonObject tombstones = co_await deleted(userId);
    // A chat in neither list was not erased as a whole, so the record is left unwritten.
    if (!listHolds(tombstones, kErasedConversations, chatId) && !listHolds(tombstones, kErasedChannels, chatId))
        co_return;
    const QStringList lists{kErasedConversations, kErasedChannels};
    for (const QString &list : lists) {
        if (!tombstones.contains(list))
            continue;
        QJsonArray kept;
        const QJsonArray entries = tombstones.value(list).toArray();
        for (const auto &entry : entries) {
            if (entry.toString() != chatId)
                kept.append(entry);
        }
        tombstones.insert(list, kept);
    }
    auto store = accountStore(userId);
    co_await store->write(tombstonesKey(userId), jsonText(tombstones));
}

// Combines two sources, the keys in the store and then the ids in the three chat lists. put keeps
// the first reference for each key, so a conversation with messages, previews and a list entry is
// reported once, at the position where it was first found.
QCoro::Task<QJsonArray> LocalCacheService::cachedReferences(QString userId)
{
    auto self = shared_from_this();
    auto store = accountStore(userId);
    QStringList order;
    QHash<QString, QJsonObject> references;
    auto put = [&](const QString &key, const QJsonObject &reference) {
        if (references.contains(key))
            return;
        order << key;
        references.insert(key, reference);
    };
    auto chat = [](const QString &kind, const QString &id) {
        return QJsonObject{{QStringLiteral("kind"), kind}, {QStringLiteral("targetId"), id}};
    };
    const QString conversation = QStringLiteral("conversation");
    const QString channel = QStringLiteral("channel");

    const QStringList keys = co_await store->cachedKeys();
    const QString previews = previewPrefix(userId);
    const QString messages = messagesPrefix(userId);
    const QString histories = historyPrefix(userId);
    const QString attachments = attachmentPrefix(userId);
    for (const auto &key : keys) {
        if (key.startsWith(previews)) {
            // What follows the prefix begins with the chat id: "c1/m7/x" yields c1, so many
            // previews of one chat come down to a single reference.
            const QString id = key.mid(previews.size()).section(QLatin1Char('/'), 0, 0);
            put(conversation + QLatin1Char('/') + id, chat(conversation, id));
        } else if (key.startsWith(messages)) {
            const QString id = key.mid(messages.size());
            put(conversation + QLatin1Char('/') + id, chat(conversation, id));
        } else if (key.startsWith(histories)) {
            const QString id = key.mid(histories.size());
            put(channel + QLatin1Char('/') + id, chat(channel, id));
        } else if (key.startsWith(attachments)) {
            const QStringList parts = key.mid(attachments.size()).split(QLatin1Char('/'));
            // Only the form scope/id is accepted: "c1/a5" gives scopeId c1 and targetId a5, and a
            // rest with more or fewer parts is passed over. The full key serves for the repeat
            // check, as the same attachment id may occur in several scopes.
            if (parts.size() == 2) {
                put(key, QJsonObject{{QStringLiteral("kind"), QStringLiteral("attachment")},
                                     {QStringLiteral("targetId"), parts.at(1)},
                                     {QStringLiteral("scopeId"), parts.at(0)}});
            }
        }
    }

    const QStringList listKeys{conversationsKey(userId), groupsKey(userId), channelsKey(userId)};
    // A listed chat may have no messages, history or files cached. The key scan cannot find it, so
    // the lists are read as well.
    for (const QString &listKey : listKeys) {
        const std::optional<QString> text = co_await store->read(listKey);
        if (!text)
            continue;
        // Entries of the groups list are reported as conversations; only the channels list yields
        // channels.
        const QString kind = listKey == channelsKey(userId) ? channel : conversation;
        const QJsonArray entries = decodeList(*text);
        for (const auto &entry : entries) {
            const QJsonValue id = entry.toObject().value(kIdField);
            if (id.isString())
                put(kind + QLatin1Char('/') + id.toString(), chat(kind, id.toString()));
        }
    }

    QJsonArray result;
    // QHash has no fixed iteration order, so the result follows the separate order list.
    for (const auto &key : std::as_const(order))
        result.append(references.value(key));
    co_return result;
}

} // namespace nestova

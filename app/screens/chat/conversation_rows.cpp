/*
 * Keeps a conversation's list of shared message rows consistent while server pages, outbox items
 * and freshly sent messages come in. A record's match and order keys are read from its JSON once
 * and then compared as plain members, so the merges don't parse JSON per row. A page merge first
 * settles the deletions, then updates known rows in place and appends new ones, then derives the
 * delivery states, and orders the list last. The outbox merge and the placing of a sent message
 * work on the same list by timestamp text, matching rows by id or client id. A known row keeps its
 * record object, so other holders of it see the new contents.
 */
#include "app/screens/chat/conversation_rows.h"

#include <QHash>
#include <QJsonArray>
#include <algorithm>
#include <cmath>

namespace nestova {

namespace {

const QLatin1String kConversationRowId("id");
const QLatin1String kTaskId("taskId");
const QLatin1String kClientId("clientId");
const QLatin1String kCreatedAt("createdAt");
const QLatin1String kSequence("message_sequence");
const QLatin1String kSenderId("senderId");
const QString kDeliveryStatus = QStringLiteral("deliveryStatus");

// A key missing from a QJsonObject reads as undefined, while a null sent by the server is a value
// of its own; both count as absent here.
bool present(const QJsonValue &value)
{
    return !value.isUndefined() && !value.isNull();
}

// The page order: by sequence (then id) among rows that have one.
bool bySequence(const MessageRow &a, const MessageRow &b)
{
    // Both rows must have a sequence, since the optionals are dereferenced unchecked;
    // orderPageRows ensures that by splitting the rows first.
    if (*a->sequence() != *b->sequence())
        return *a->sequence() < *b->sequence();
    return a->id() < b->id();
}

// By timestamp text (then id) among rows without one.
bool byTimeThenId(const MessageRow &a, const MessageRow &b)
{
    if (a->createdAt() != b->createdAt())
        return a->createdAt() < b->createdAt();
    return a->id() < b->id();
}

// Has no tie-break by id on purpose: rows with equal timestamps compare as equal, so a stable sort
// keeps them in the order they already had.
bool byCreatedAt(const MessageRow &a, const MessageRow &b)
{
    return a->createdAt() < b->createdAt();
}

} // namespace

// Fills the texts on first use and returns a reference into the record, which holds until the
// texts are forgotten or the record is reassigned. A null "fileName" gives an empty text with
// hasFile false, while an empty string gives hasFile true.
const ChatMessage::SearchTexts &ChatMessage::searchTexts() const
{
    if (!m_searchTexts) {
        const QJsonValue fileName = value(QStringLiteral("fileName"));
        m_searchTexts = SearchTexts{value(QStringLiteral("body")).toString(), fileName.toString(),
                                    value(QStringLiteral("senderUsername")).toString(), fileName.isString()};
    }
    return *m_searchTexts;
}

// Runs whenever the whole record is set, and also drops the cached search texts, which would
// otherwise still belong to the old record.
void ChatMessage::readKeys()
{
    m_searchTexts.reset();
    m_id = rowIdText(value(kConversationRowId));
    m_createdAt = value(kCreatedAt).toString();
    m_senderId = rowIdText(value(kSenderId));
    const QJsonValue client = value(kClientId);
    // Absence stays distinct from an empty text: rows without a client id must not match one
    // another in the merges.
    m_clientId = present(client) ? std::optional<QString>(rowIdText(client)) : std::nullopt;
    m_sequence = sequenceNumber(value(kSequence));
    m_local = present(value(kTaskId));
    const QString state = value(kDeliveryStatus).toString();
    // States of the outbox such as "queued", "sending" and "failed" fall under other, as does a
    // missing one.
    m_delivery = state == QLatin1String("read")        ? Delivery::read
                 : state == QLatin1String("delivered") ? Delivery::delivered
                 : state == QLatin1String("sent")      ? Delivery::sent
                                                       : Delivery::other;
}

// The number 42 and the string "42" both become "42", so ids match whichever way they were sent.
// Seventeen significant digits are enough to tell any two doubles apart; the default of six would
// merge large ids. Other kinds of value give an empty text.
QString rowIdText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    return QString();
}

QString rowId(const QJsonObject &row)
{
    return rowIdText(row.value(kConversationRowId));
}

std::optional<double> sequenceNumber(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString().trimmed();
    bool ok = false;
    // Whole numbers are tried first: " 12 " gives 12 here, while "12.5" fails this step and is
    // read as a decimal below.
    const qlonglong whole = text.toLongLong(&ok);
    if (ok)
        return double(whole);
    const double decimal = text.toDouble(&ok);
    // Qt also reads "inf" and "nan" as doubles. They are refused because a NaN compares false with
    // everything and would break the sort order.
    if (ok && std::isfinite(decimal))
        return decimal;
    return std::nullopt;
}

MessageRow makeRow(QJsonObject record)
{
    return std::make_shared<ChatMessage>(std::move(record));
}

void applyDeliveryStates(const MessageRows &rows, const QJsonObject &receipts, const std::optional<QString> &userId)
{
    // Without a known user no row can be told to be the user's own, so nothing changes.
    if (!userId)
        return;
    const double lastRead = sequenceNumber(receipts.value(QLatin1String("last_read_sequence"))).value_or(0);
    const double lastDelivered = sequenceNumber(receipts.value(QLatin1String("last_delivered_sequence"))).value_or(0);
    static const QJsonValue kRead(QStringLiteral("read"));
    static const QJsonValue kDelivered(QStringLiteral("delivered"));
    static const QJsonValue kSent(QStringLiteral("sent"));
    for (const MessageRow &row : rows) {
        if (!row->sequence() || row->senderId() != *userId)
            continue;
        const double sequence = *row->sequence();
        // The receipts are inclusive upper bounds, tested from the strongest state down. With read
        // at 5 and delivered at 8, sequence 5 is read, 7 is delivered and 9 is sent.
        const ChatMessage::Delivery delivery = sequence <= lastRead        ? ChatMessage::Delivery::read
                                               : sequence <= lastDelivered ? ChatMessage::Delivery::delivered
                                                                           : ChatMessage::Delivery::sent;
        // Most rows keep their state from one page to the next: write only a change.
        if (row->delivery() == delivery)
            continue;
        row->insert(kDeliveryStatus, delivery == ChatMessage::Delivery::read        ? kRead
                                     : delivery == ChatMessage::Delivery::delivered ? kDelivered
                                                                                    : kSent);
        // Inserting into the JSON does not refresh the key read earlier, so the member is set
        // along with it; otherwise the comparison above would use a stale state next time.
        row->setDelivery(delivery);
    }
}

void orderPageRows(MessageRows &rows)
{
    MessageRows sequenced;
    MessageRows unsequenced;
    sequenced.reserve(rows.size());
    // Moving leaves null pointers behind in the list, which is why it is cleared before it is
    // refilled below.
    for (MessageRow &row : rows)
        (row->sequence() ? sequenced : unsequenced).append(std::move(row));
    // A list in order already (the usual case after a page of a few rows) is only checked.
    if (!std::is_sorted(sequenced.begin(), sequenced.end(), bySequence))
        std::sort(sequenced.begin(), sequenced.end(), bySequence);
    if (!std::is_sorted(unsequenced.begin(), unsequenced.end(), byTimeThenId))
        std::sort(unsequenced.begin(), unsequenced.end(), byTimeThenId);
    rows.clear();
    rows.reserve(sequenced.size() + unsequenced.size());
    auto s = sequenced.begin();
    auto u = unsequenced.begin();
    // Takes the earlier head of the two runs without reordering either. With sequence 1 at 10:05,
    // sequence 2 at 10:00 and a local row at 10:02, the result is local, 1, 2: the sequenced rows
    // keep their order although their timestamps run backwards.
    while (s != sequenced.end() || u != unsequenced.end()) {
        // On equal timestamps the sequenced row goes first.
        const bool takeSequenced =
            u == unsequenced.end() || (s != sequenced.end() && !((*u)->createdAt() < (*s)->createdAt()));
        rows.append(takeSequenced ? std::move(*s++) : std::move(*u++));
    }
}

PageMergeResult mergeMessagePage(MessageRows &rows, const QJsonObject &page, QSet<QString> &deletedIds,
                                 const std::optional<QString> &userId)
{
    PageMergeResult result;
    for (const QJsonValue &value : page.value(QLatin1String("deletedIds")).toArray()) {
        const QString id = rowIdText(value);
        // Ids known from before are skipped, so the result reports a deletion once even if later
        // pages repeat it.
        if (id.isEmpty() || deletedIds.contains(id))
            continue;
        deletedIds.insert(id);
        result.newlyDeleted.append(id);
    }

    // The page's rows by id; a page is a few dozen rows, the shown list may hold thousands.
    QHash<QString, QJsonObject> incoming;
    QStringList incomingOrder;
    for (const QJsonValue &value : page.value(QLatin1String("messages")).toArray()) {
        QJsonObject message = value.toObject();
        const QString id = rowId(message);
        // The page's own deletions are already in the set, so a message that the same page both
        // lists and deletes is dropped.
        if (deletedIds.contains(id))
            continue;
        // For an id that comes twice on the page, the first place and the last contents count.
        if (!incoming.contains(id))
            incomingOrder.append(id);
        incoming.insert(id, std::move(message));
    }

    // Shown rows never hold an id deleted before: only this page's new deletions can hit them.
    const QSet<QString> newlyDeleted(result.newlyDeleted.begin(), result.newlyDeleted.end());
    MessageRows merged;
    merged.reserve(rows.size() + incoming.size());
    for (const MessageRow &row : std::as_const(rows)) {
        if (!newlyDeleted.isEmpty() && newlyDeleted.contains(row->id()))
            continue;
        if (!incoming.isEmpty()) {
            const auto found = incoming.find(row->id());
            if (found != incoming.end()) {
                // The whole record is replaced, so client keys such as "taskId" go unless the new
                // copy has them, and the match keys are read again.
                row->assign(std::move(*found)); // in place: every holder sees the server's copy
                // What is left in the map after this loop are the messages not shown yet, which
                // the next loop appends.
                incoming.erase(found);
            }
        }
        merged.append(row);
    }
    for (const QString &id : std::as_const(incomingOrder)) {
        const auto found = incoming.find(id);
        if (found != incoming.end())
            merged.append(makeRow(std::move(*found)));
    }

    applyDeliveryStates(merged, page.value(QLatin1String("receipts")).toObject(), userId);
    orderPageRows(merged);
    rows = std::move(merged);
    return result;
}

void mergeOutboxRows(MessageRows &rows, const MessageRows &items)
{
    // The old local rows go first, so that they don't count as shown below and keep out their own
    // fresh versions.
    rows.removeIf([](const MessageRow &row) { return row->isLocal(); });
    // The outbox holds a few rows: look the shown rows up in them, not the other way round.
    QSet<QString> itemIds;
    QSet<QString> itemClientIds;
    for (const MessageRow &item : items) {
        itemIds.insert(item->id());
        if (item->clientId())
            itemClientIds.insert(*item->clientId());
    }
    QSet<QString> shownIds;
    QSet<QString> shownClientIds;
    if (!items.isEmpty()) {
        for (const MessageRow &row : std::as_const(rows)) {
            if (itemIds.contains(row->id()))
                shownIds.insert(row->id());
            if (row->clientId() && itemClientIds.contains(*row->clientId()))
                shownClientIds.insert(*row->clientId());
        }
    }
    for (const MessageRow &item : items) {
        if (shownIds.contains(item->id()) || (item->clientId() && shownClientIds.contains(*item->clientId())))
            continue;
        // Recording the item as shown also keeps out a second item with the same id or client id.
        shownIds.insert(item->id());
        if (item->clientId())
            shownClientIds.insert(*item->clientId());
        rows.append(item);
    }
    // Stable, so an item appended with the same timestamp as a shown row stays after it.
    if (!std::is_sorted(rows.begin(), rows.end(), byCreatedAt))
        std::stable_sort(rows.begin(), rows.end(), byCreatedAt);
}

void placeSentMessage(MessageRows &rows, const QJsonObject &message, const QString &taskId)
{
    QJsonObject sent = message;
    sent.insert(kDeliveryStatus, QStringLiteral("sent"));
    const QString id = rowId(message);
    for (const MessageRow &row : std::as_const(rows)) {
        // The outbox uses the task's id as client id, so this finds the local row of the task as
        // well as a server copy that arrived earlier.
        if (row->id() == id || (row->clientId() && *row->clientId() == taskId)) {
            row->assign(std::move(sent));
            return;
        }
    }
    MessageRow placed = makeRow(std::move(sent));
    // Finds the first row with a later timestamp. Among rows at 10:00, 10:05 and 10:07, a message
    // of 10:05 goes to index 2, after its equal; with no later row it goes to the end.
    const auto after = std::find_if(rows.begin(), rows.end(),
                                    [&placed](const MessageRow &row) { return byCreatedAt(placed, row); });
    rows.insert(after - rows.begin(), std::move(placed));
}

} // namespace nestova

#pragma once

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

namespace nestova {

// One message of a conversation as the screens hold it: the server's record plus the client's
// keys ("deliveryStatus", "taskId", "localBytes", "sendError"). Every view of the conversation
// holds the same record, so a change made in place is seen by all of them.
//
// The keys that the merges match and order rows by ("id", "clientId", "taskId", "senderId",
// "createdAt", "message_sequence", and the receipt state in "deliveryStatus") are read once, when the record is made or replaced as a
// whole with `assign`; an edit in place changes the other keys only (body, reactions, reply). Long conversations merge in a few milliseconds that way, where reading the
// JSON of every row on every merge cost far more.
class ChatMessage : public QJsonObject {
public:
    explicit ChatMessage(QJsonObject record) : QJsonObject(std::move(record)) { readKeys(); }
    ChatMessage(const ChatMessage &) = default;
    ChatMessage &operator=(const ChatMessage &) = default;
    // Only `assign` replaces the record, so that its keys follow.
    ChatMessage &operator=(const QJsonObject &) = delete;
    void assign(QJsonObject record)
    {
        QJsonObject::operator=(std::move(record));
        readKeys();
    }

    const QString &id() const { return m_id; }
    const QString &createdAt() const { return m_createdAt; }
    const QString &senderId() const { return m_senderId; }
    // The client id, or none when absent or null.
    const std::optional<QString> &clientId() const { return m_clientId; }
    const std::optional<double> &sequence() const { return m_sequence; }
    // A row made from an outbox task (it has a "taskId").
    bool isLocal() const { return m_local; }

    // The receipt-derived state the record holds, as the merges last read or wrote it.
    enum class Delivery { other, sent, delivered, read };
    Delivery delivery() const { return m_delivery; }
    void setDelivery(Delivery delivery) { m_delivery = delivery; }

    // The texts the in-chat search reads, taken from the record once: reading them from the
    // JSON on every keystroke over a long history costs more than a frame.
    struct SearchTexts {
        QString body;
        QString fileName;
        QString senderUsername;
        bool hasFile = false; // "fileName" is a text
    };
    const SearchTexts &searchTexts() const;
    // Call after changing the body, file name or sender name in place.
    void forgetSearchTexts() { m_searchTexts.reset(); }

private:
    void readKeys();

    QString m_id;
    QString m_createdAt;
    QString m_senderId;
    std::optional<QString> m_clientId;
    std::optional<double> m_sequence;
    bool m_local = false;
    Delivery m_delivery = Delivery::other;
    mutable std::optional<SearchTexts> m_searchTexts;
};

using MessageRow = std::shared_ptr<ChatMessage>;
using MessageRows = QList<MessageRow>;

// An id (or any key that holds one) as text, whether the server sent a string or a number.
QString rowIdText(const QJsonValue &value);
QString rowId(const QJsonObject &row);
inline const QString &rowId(const ChatMessage &row)
{
    return row.id();
}

// A sequence number taken as text, trimmed, and read as an integer or else a decimal number;
// none when it is not a number (absent, null, blank or other text).
std::optional<double> sequenceNumber(const QJsonValue &value);

// What a merged page changes besides the rows.
struct PageMergeResult {
    // Ids of the page's "deletedIds" that were new to the set.
    QStringList newlyDeleted;
};

// Merges one page of messages into `rows`: the page's "deletedIds" join `deletedIds`; rows and
// page rows whose id is deleted are dropped; a page row replaces the contents of the row with
// its id in place (so holders of that record see the change); the delivery states of the
// user's own rows follow the page's receipts; then the rows are put in order (orderPageRows).
// Local outbox rows (those with a "taskId") stay.
PageMergeResult mergeMessagePage(MessageRows &rows, const QJsonObject &page, QSet<QString> &deletedIds,
                                 const std::optional<QString> &userId);

// "read", "delivered" or "sent" for every row of `userId` whose sequence is a number, against
// the receipts' "last_read_sequence" and "last_delivered_sequence" (a missing or non-numeric
// receipt counts as 0). Other rows keep their state.
void applyDeliveryStates(const MessageRows &rows, const QJsonObject &receipts, const std::optional<QString> &userId);

// The order of a merged page. Rows with a sequence are ordered by it (ties by id), rows
// without one by "createdAt" text (then id); the two runs are then merged by "createdAt" text,
// a sequenced row first on a tie. Comparing a sequence with one row and a timestamp with the
// next is no order at all once local rows sit among server rows, so the two runs are never
// mixed by one comparator.
void orderPageRows(MessageRows &rows);

// Replaces the local outbox rows of `rows` by `items` (rows made from the outbox): every row
// with a "taskId" goes; each item is appended unless a row has its id, or a non-null
// "clientId" equal to its "clientId"; then the rows are ordered by "createdAt" text.
void mergeOutboxRows(MessageRows &rows, const MessageRows &items);

// Puts a message that reached the server without the outbox in place: the row with its id, or
// with "clientId" equal to `taskId`, takes a copy of it with "deliveryStatus" "sent"; with no
// such row it is inserted by "createdAt", so it shows at once.
void placeSentMessage(MessageRows &rows, const QJsonObject &message, const QString &taskId);

// A new shared record of `record`.
MessageRow makeRow(QJsonObject record);

} // namespace nestova

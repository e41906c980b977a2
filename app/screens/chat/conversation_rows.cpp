#include "app/screens/chat/conversation_rows.h"

#include <QJsonArray>
#include <QHash>
#include <algorithm>
#include <cmath>

namespace nestova {

namespace {

const QString kId = QStringLiteral("id");
const QString kTaskId = QStringLiteral("taskId");
const QString kClientId = QStringLiteral("clientId");
const QString kCreatedAt = QStringLiteral("createdAt");
const QString kSequence = QStringLiteral("message_sequence");
const QString kSenderId = QStringLiteral("senderId");
const QString kDeliveryStatus = QStringLiteral("deliveryStatus");

bool isLocal(const QJsonObject &row)
{
    const QJsonValue task = row.value(kTaskId);
    return !task.isUndefined() && !task.isNull();
}

// A sort key made once per row, so the comparisons do not look into the JSON again.
struct Keyed {
    MessageRow row;
    QString createdAt;
    QString id;
    std::optional<double> sequence;
};

Keyed keyed(const MessageRow &row)
{
    return Keyed{row, row->value(kCreatedAt).toString(), rowId(*row), sequenceNumber(row->value(kSequence))};
}

bool byCreatedAt(const Keyed &a, const Keyed &b)
{
    return a.createdAt < b.createdAt;
}

} // namespace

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
    return rowIdText(row.value(kId));
}

std::optional<double> sequenceNumber(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString().trimmed();
    bool ok = false;
    const qlonglong whole = text.toLongLong(&ok);
    if (ok)
        return double(whole);
    const double decimal = text.toDouble(&ok);
    if (ok && std::isfinite(decimal))
        return decimal;
    return std::nullopt;
}

MessageRow makeRow(QJsonObject record)
{
    return std::make_shared<QJsonObject>(std::move(record));
}

void applyDeliveryStates(const MessageRows &rows, const QJsonObject &receipts, const std::optional<QString> &userId)
{
    if (!userId)
        return;
    const double lastRead = sequenceNumber(receipts.value(QStringLiteral("last_read_sequence"))).value_or(0);
    const double lastDelivered = sequenceNumber(receipts.value(QStringLiteral("last_delivered_sequence"))).value_or(0);
    for (const MessageRow &row : rows) {
        if (rowIdText(row->value(kSenderId)) != *userId)
            continue;
        const std::optional<double> sequence = sequenceNumber(row->value(kSequence));
        if (!sequence)
            continue;
        const char *state = *sequence <= lastRead ? "read" : *sequence <= lastDelivered ? "delivered" : "sent";
        row->insert(kDeliveryStatus, QString::fromLatin1(state));
    }
}

void orderPageRows(MessageRows &rows)
{
    std::vector<Keyed> sequenced;
    std::vector<Keyed> unsequenced;
    sequenced.reserve(size_t(rows.size()));
    for (const MessageRow &row : std::as_const(rows)) {
        Keyed key = keyed(row);
        (key.sequence ? sequenced : unsequenced).push_back(std::move(key));
    }
    std::sort(sequenced.begin(), sequenced.end(), [](const Keyed &a, const Keyed &b) {
        if (*a.sequence != *b.sequence)
            return *a.sequence < *b.sequence;
        return a.id < b.id;
    });
    std::sort(unsequenced.begin(), unsequenced.end(), [](const Keyed &a, const Keyed &b) {
        if (a.createdAt != b.createdAt)
            return a.createdAt < b.createdAt;
        return a.id < b.id;
    });
    rows.clear();
    rows.reserve(qsizetype(sequenced.size() + unsequenced.size()));
    auto s = sequenced.begin();
    auto u = unsequenced.begin();
    while (s != sequenced.end() || u != unsequenced.end()) {
        // On equal timestamps the sequenced row goes first.
        const bool takeSequenced = u == unsequenced.end() || (s != sequenced.end() && !(u->createdAt < s->createdAt));
        rows.append(takeSequenced ? (s++)->row : (u++)->row);
    }
}

PageMergeResult mergeMessagePage(MessageRows &rows, const QJsonObject &page, QSet<QString> &deletedIds,
                                 const std::optional<QString> &userId)
{
    PageMergeResult result;
    for (const QJsonValue &value : page.value(QStringLiteral("deletedIds")).toArray()) {
        const QString id = rowIdText(value);
        if (id.isEmpty() || deletedIds.contains(id))
            continue;
        deletedIds.insert(id);
        result.newlyDeleted.append(id);
    }

    MessageRows merged;
    merged.reserve(rows.size());
    QHash<QString, qsizetype> byId;
    byId.reserve(rows.size());
    for (const MessageRow &row : std::as_const(rows)) {
        const QString id = rowId(*row);
        if (deletedIds.contains(id))
            continue;
        if (const auto found = byId.constFind(id); found != byId.constEnd()) {
            merged[*found] = row; // two rows of one id: the later one stands, as in a map
            continue;
        }
        byId.insert(id, merged.size());
        merged.append(row);
    }
    for (const QJsonValue &value : page.value(QStringLiteral("messages")).toArray()) {
        QJsonObject incoming = value.toObject();
        const QString id = rowId(incoming);
        if (deletedIds.contains(id))
            continue;
        if (const auto found = byId.constFind(id); found != byId.constEnd()) {
            *merged[*found] = std::move(incoming);
            continue;
        }
        byId.insert(id, merged.size());
        merged.append(makeRow(std::move(incoming)));
    }

    applyDeliveryStates(merged, page.value(QStringLiteral("receipts")).toObject(), userId);
    orderPageRows(merged);
    rows = std::move(merged);
    return result;
}

void mergeOutboxRows(MessageRows &rows, const MessageRows &items)
{
    rows.removeIf([](const MessageRow &row) { return isLocal(*row); });
    QSet<QString> ids;
    QSet<QString> clientIds;
    ids.reserve(rows.size() + items.size());
    for (const MessageRow &row : std::as_const(rows)) {
        ids.insert(rowId(*row));
        const QJsonValue clientId = row->value(kClientId);
        if (!clientId.isUndefined() && !clientId.isNull())
            clientIds.insert(rowIdText(clientId));
    }
    for (const MessageRow &item : items) {
        const QString id = rowId(*item);
        const QJsonValue clientValue = item->value(kClientId);
        const bool hasClientId = !clientValue.isUndefined() && !clientValue.isNull();
        const QString clientId = hasClientId ? rowIdText(clientValue) : QString();
        if (ids.contains(id) || (hasClientId && clientIds.contains(clientId)))
            continue;
        ids.insert(id);
        if (hasClientId)
            clientIds.insert(clientId);
        rows.append(item);
    }

    std::vector<Keyed> keys;
    keys.reserve(size_t(rows.size()));
    for (const MessageRow &row : std::as_const(rows))
        keys.push_back(Keyed{row, row->value(kCreatedAt).toString(), {}, {}});
    if (std::is_sorted(keys.begin(), keys.end(), byCreatedAt))
        return;
    std::stable_sort(keys.begin(), keys.end(), byCreatedAt);
    for (qsizetype i = 0; i < rows.size(); ++i)
        rows[i] = std::move(keys[size_t(i)].row);
}

void placeSentMessage(MessageRows &rows, const QJsonObject &message, const QString &taskId)
{
    QJsonObject sent = message;
    sent.insert(kDeliveryStatus, QStringLiteral("sent"));
    const QString id = rowId(message);
    for (const MessageRow &row : std::as_const(rows)) {
        const QJsonValue clientId = row->value(kClientId);
        const bool sameTask = !clientId.isUndefined() && !clientId.isNull() && rowIdText(clientId) == taskId;
        if (rowId(*row) == id || sameTask) {
            *row = sent;
            return;
        }
    }
    const QString createdAt = sent.value(kCreatedAt).toString();
    const auto after = std::find_if(rows.begin(), rows.end(),
                                    [&](const MessageRow &row) { return createdAt < row->value(kCreatedAt).toString(); });
    rows.insert(after - rows.begin(), makeRow(std::move(sent)));
}

} // namespace nestova

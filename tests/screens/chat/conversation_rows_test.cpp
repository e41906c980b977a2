/*
 * Checks the plain functions that build a conversation's rows, with no page, backend or event
 * loop. Rows are shared records: merging a page, merging the outbox and placing a sent message
 * change the list in place, and a record already held elsewhere is updated instead of exchanged.
 * The set of deleted ids is passed from one page merge to the next, and that is what keeps a
 * deleted message away for good.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <algorithm>
#include <random>

#include "app/screens/chat/conversation_rows.h"
#include "tests/support/qt_printers.h"

namespace nestova::test {
namespace {

const QString kMe = QStringLiteral("me");

// With the default sequence the key is left out altogether, as in a local row the server has not
// numbered yet.
QJsonObject msg(const QString &id, const QString &createdAt, const QJsonValue &sequence = QJsonValue::Undefined,
                const QString &sender = QStringLiteral("other"))
{
    QJsonObject row{{"id", id}, {"createdAt", createdAt}, {"senderId", sender}, {"body", "text " + id}};
    if (!sequence.isUndefined())
        row.insert("message_sequence", sequence);
    return row;
}

// Makes a new record for each entry and keeps the given order; nothing is sorted here.
MessageRows rowsOf(std::initializer_list<QJsonObject> records)
{
    MessageRows rows;
    for (const QJsonObject &record : records)
        rows.append(makeRow(record));
    return rows;
}

QStringList ids(const MessageRows &rows)
{
    QStringList out;
    for (const MessageRow &row : rows)
        out << rowId(*row);
    return out;
}

QJsonObject page(std::initializer_list<QJsonObject> messages, QJsonObject extra = {})
{
    QJsonArray list;
    for (const QJsonObject &message : messages)
        list.append(message);
    // Set last, so the list wins over a "messages" key in the extra fields.
    extra.insert("messages", list);
    return extra;
}

TEST(ConversationRowsTest, APageRowReplacesTheSharedRecordOfItsIdInPlace)
{
    MessageRows rows = rowsOf({msg("a", "2026-01-01T10:00:00Z", 1), msg("b", "2026-01-01T10:01:00Z", 2)});
    // A second pointer to the same record, as a view on screen would hold.
    const MessageRow heldByAView = rows.at(0);
    QSet<QString> deleted;
    QJsonObject edited = msg("a", "2026-01-01T10:00:00Z", 1);
    edited.insert("body", "edited");
    edited.insert("reactions", QJsonArray{QJsonObject{{"userId", "u"}, {"emoji", "👍"}}});
    mergeMessagePage(rows, page({edited, msg("c", "2026-01-01T10:02:00Z", 3)}), deleted, kMe);

    EXPECT_EQ(ids(rows), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(rows.at(0).get(), heldByAView.get()) << "one record per message";
    EXPECT_EQ(heldByAView->value("body"), "edited");
    EXPECT_EQ(heldByAView->value("reactions").toArray().size(), 1) << "keys the merge does not name survive";
}

TEST(ConversationRowsTest, DeletedIdsNeverReturnFromRowsOrLaterPages)
{
    MessageRows rows = rowsOf({msg("a", "t1", 1), msg("b", "t2", 2), msg("local-t", "t3")});
    QSet<QString> deleted;
    const PageMergeResult first =
        mergeMessagePage(rows, page({msg("c", "t4", 4)}, {{"deletedIds", QJsonArray{"b", "x"}}}), deleted, kMe);
    // "x" was never among the rows, but it is reported and remembered too, so that a later page
    // cannot bring it in.
    EXPECT_EQ(first.newlyDeleted, (QStringList{"b", "x"}));
    EXPECT_EQ(ids(rows), (QStringList{"a", "local-t", "c"}));

    // A later page that still carries "b" (a stale replica) and no deletedIds at all.
    const PageMergeResult second = mergeMessagePage(rows, page({msg("b", "t2", 2), msg("x", "t5", 5)}), deleted, kMe);
    // Nothing is new here: both ids are already in the set, which alone is enough to drop the two
    // messages.
    EXPECT_TRUE(second.newlyDeleted.isEmpty());
    EXPECT_EQ(ids(rows), (QStringList{"a", "local-t", "c"}));
}

TEST(ConversationRowsTest, DeliveryStatesFollowTheReceipts)
{
    struct Case {
        const char *name;
        QJsonValue sequence;
        QJsonValue receipts; // undefined: the page has none
        const char *expected; // "" : no state written
        QString sender = kMe;
    };
    const QJsonObject fiveSeven{{"last_read_sequence", 5}, {"last_delivered_sequence", 7}};
    // With a read mark of 5 and a delivered mark of 7, sequence 5 is read, 7 is delivered and 8 is
    // only sent. The read mark is tested first: 4.5 lies below both and counts as read. A sequence
    // that gives no number leaves the row at its starting state.
    const Case cases[] = {
        {"delivered at the delivered mark", 7, fiveSeven, "delivered"},
        {"read at the read mark", 5, fiveSeven, "read"},
        {"sent above both", 8, fiveSeven, "sent"},
        {"no receipts count as 0", 1, QJsonValue::Undefined, "sent"},
        {"sequence as text, trimmed", " 6 ", fiveSeven, "delivered"},
        {"decimal text", "4.5", fiveSeven, "read"},
        {"receipts as text", 9, QJsonObject{{"last_read_sequence", " 9"}, {"last_delivered_sequence", "x"}}, "read"},
        {"non-numeric receipt counts as 0", 3, QJsonObject{{"last_read_sequence", true}, {"last_delivered_sequence", 3}},
         "delivered"},
        {"no sequence keeps the state", QJsonValue::Undefined, fiveSeven, "queued"},
        {"text that is no number keeps the state", "seven", fiveSeven, "queued"},
        {"others' rows are untouched", 1, fiveSeven, "", QStringLiteral("other")},
    };
    for (const Case &c : cases) {
        QJsonObject row = msg("m", "t", c.sequence, c.sender);
        // Own rows start as "queued", so a state left alone can be told from one written. Others'
        // rows start without the key, and an empty result shows that none was added.
        if (c.sender == kMe)
            row.insert("deliveryStatus", "queued");
        MessageRows rows = rowsOf({row});
        QSet<QString> deleted;
        QJsonObject extra;
        if (!c.receipts.isUndefined())
            extra.insert("receipts", c.receipts);
        // The page has no messages, so the receipts must also reach rows that were there before.
        mergeMessagePage(rows, page({}, extra), deleted, kMe);
        EXPECT_EQ(rows.at(0)->value("deliveryStatus").toString(), QString::fromUtf8(c.expected)) << c.name;
    }
}

TEST(ConversationRowsTest, SequencedAndUnsequencedRowsMergeByTimeInOneConsistentOrder)
{
    // s2 has the larger sequence but an earlier timestamp than s1: sequences win among
    // themselves; local rows slot in by timestamp; on a tie the sequenced row goes first.
    MessageRows rows = rowsOf({
        msg("local-2", "2026-01-01T10:05:00Z"),
        msg("s3", "2026-01-01T10:03:00Z", 3),
        msg("local-1", "2026-01-01T10:01:00Z"),
        msg("s1", "2026-01-01T10:02:00Z", 1),
        msg("s2", "2026-01-01T10:00:00Z", 2),
        msg("s4", "2026-01-01T10:05:00Z", 4),
        msg("b", "2026-01-01T10:05:00Z", "4"), // equal sequence: ties by id
    });
    orderPageRows(rows);
    // By sequence the order is s1, s2, s3, then b and s4, both at 4 and told apart by id. local-1
    // of 10:01 goes before s1 of 10:02. local-2 shares 10:05 with b and s4 and so follows them.
    EXPECT_EQ(ids(rows), (QStringList{"local-1", "s1", "s2", "s3", "b", "s4", "local-2"}));
}

TEST(ConversationRowsTest, OrderIsTheSameWhateverTheInputOrder)
{
    // A mix on which a comparator of "sequence when both have one, else time" is intransitive.
    QList<QJsonObject> records;
    for (int i = 0; i < 60; ++i) {
        // 37 and 60 have no common factor, so the sixty rows get sixty different minutes in a
        // scattered order: 0, 37, 14, 51 and so on.
        const QString time = QStringLiteral("2026-01-01T10:%1:00Z").arg((i * 37) % 60, 2, 10, QLatin1Char('0'));
        // Every third row is local and has no sequence. In the others the sequence falls as i
        // rises, from 99 at i = 1 to 41 at i = 59, so it often disagrees with the time.
        records.append(i % 3 == 0 ? msg(QStringLiteral("local-%1").arg(i), time) : msg(QString::number(i), time, 100 - i));
    }
    MessageRows reference;
    for (const QJsonObject &record : records)
        reference.append(makeRow(record));
    orderPageRows(reference);
    // A fixed seed, so that a failing round can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::shuffle(records.begin(), records.end(), random);
        MessageRows rows;
        for (const QJsonObject &record : records)
            rows.append(makeRow(record));
        orderPageRows(rows);
        ASSERT_EQ(ids(rows), ids(reference)) << "round " << round;
    }
    // Sorting must not lose or double a row.
    EXPECT_EQ(reference.size(), 60);
}

TEST(ConversationRowsTest, OutboxRowsGiveWayToTheServerRowNeverTwice)
{
    const QJsonObject server = msg("s1", "2026-01-01T10:00:00Z", 1, kMe);
    // The task id appears three times: in the row's id, as taskId and as clientId. The server's
    // answer has only the clientId in common with it.
    QJsonObject local{{"id", "local-t1"}, {"taskId", "t1"}, {"clientId", "t1"}, {"createdAt", "2026-01-01T10:00:01Z"},
                      {"deliveryStatus", "queued"}};
    MessageRows rows = rowsOf({server});
    mergeOutboxRows(rows, rowsOf({local}));
    EXPECT_EQ(ids(rows), (QStringList{"s1", "local-t1"}));

    // The task's result arrives: the local row goes, the result stands once.
    QJsonObject result = msg("s2", "2026-01-01T10:00:02Z", 2, kMe);
    result.insert("clientId", "t1");
    // The result has an id the list does not know; its clientId "t1" is what ties it to the local
    // row it replaces.
    mergeOutboxRows(rows, rowsOf({result}));
    EXPECT_EQ(ids(rows), (QStringList{"s1", "s2"}));

    // A page already carried it under its client id: the task's result adds nothing.
    MessageRows fromPage = rowsOf({server, QJsonObject{{"id", "s2"}, {"clientId", "t1"}, {"createdAt", "2026-01-01T10:00:02Z"}}});
    QJsonObject sameByClient = result;
    sameByClient.insert("id", "other-id");
    // Neither row may be added: the first has a strange id but the clientId of s2, and the second
    // is the local row of the same task.
    mergeOutboxRows(fromPage, rowsOf({sameByClient, local}));
    EXPECT_EQ(ids(fromPage), (QStringList{"s1", "s2"}));
}

TEST(ConversationRowsTest, AMessageSentWithoutTheOutboxShowsSentAtOnce)
{
    MessageRows rows = rowsOf({msg("s1", "2026-01-01T10:00:00Z", 1), msg("s3", "2026-01-01T10:09:00Z", 3)});
    // The reply has no sequence, so the message takes its place by time: 10:05 falls between 10:00
    // and 10:09.
    QJsonObject sent = msg("s2", "2026-01-01T10:05:00Z", QJsonValue::Undefined, kMe);
    sent.insert("clientId", "t9");
    placeSentMessage(rows, sent, "t9");
    EXPECT_EQ(ids(rows), (QStringList{"s1", "s2", "s3"}));
    EXPECT_EQ(rows.at(1)->value("deliveryStatus"), "sent");

    // With a local row of that task, the row itself becomes the message.
    MessageRows withLocal = rowsOf({QJsonObject{{"id", "local-t9"}, {"taskId", "t9"}, {"clientId", "t9"}}});
    // Held from before the call, to show that the local record itself turns into the sent message
    // and a view keeps its row.
    const MessageRow held = withLocal.at(0);
    placeSentMessage(withLocal, sent, "t9");
    EXPECT_EQ(ids(withLocal), QStringList{"s2"});
    EXPECT_EQ(held->value("deliveryStatus"), "sent");
    // Without the task id the row no longer passes for one that waits in the outbox.
    EXPECT_FALSE(held->contains("taskId"));
}

} // namespace
} // namespace nestova::test

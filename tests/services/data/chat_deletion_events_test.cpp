/*
 * Checks the process-wide deletion events: a counter that asks for a sync, and a notifier that
 * holds the last applied deletion record. Listeners connect to the notifiers' changed signals,
 * while late readers take the current value. Both keep their state between tests unless it is
 * reset, so the fixture resets them before and after each one.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "app/services/data/chat_deletion_events.h"
#include "tests/support/live_test.h"
#include "tests/support/qt_printers.h"

using namespace nestova;
using namespace nestova::test;

namespace {

class ChatDeletionEventsTest : public ::testing::Test {
protected:
    // Without the reset, the exact counts and revisions expected below would depend on which tests
    // ran earlier.
    void SetUp() override { ChatDeletionEvents::resetForTesting(); }
    void TearDown() override { ChatDeletionEvents::resetForTesting(); }
    QObject context; // listeners of one test end with it
};

} // namespace

TEST_F(ChatDeletionEventsTest, RequestSyncCountsAndNotifiesEachTime)
{
    QList<qint64> seen;
    QObject::connect(&ChatDeletionEvents::requests(), &IntValueNotifier::changed, &context,
                     [&seen](qint64 value) { seen.append(value); });
    // The call returns the count before its own increment, while listeners get the one after it:
    // the first call returns 0 and notifies 1.
    EXPECT_EQ(ChatDeletionEvents::requestSync(), 0);
    EXPECT_EQ(ChatDeletionEvents::requestSync(), 1);
    EXPECT_EQ(ChatDeletionEvents::requestSync(), 2);
    EXPECT_EQ(ChatDeletionEvents::requests().value(), 3);
    EXPECT_EQ(seen, (QList<qint64>{1, 2, 3}));
}

TEST_F(ChatDeletionEventsTest, AppliedStampsTheUserAndTheNextRevision)
{
    int notified = 0;
    QObject::connect(&ChatDeletionEvents::changes(), &DeletionRecordNotifier::changed, &context,
                     [&notified] { ++notified; });
    const QJsonObject record{{"kind", "message"}, {"targetId", "m-1"}, {"attachmentIds", QJsonArray{"a1"}},
                             {"serverExtra", 5}};
    const QJsonObject first = ChatDeletionEvents::applied("u-1", record);
    EXPECT_EQ(first.value("revision"), 1);
    EXPECT_EQ(first.value("userId"), "u-1");
    EXPECT_EQ(first.value("serverExtra"), 5);
    EXPECT_EQ(record.value("revision"), QJsonValue(QJsonValue::Undefined)); // the caller's map stays

    // The same record again still notifies; a record's own stamps are overwritten.
    const QJsonObject stamped{{"kind", "channel"}, {"targetId", "ch"}, {"userId", "forged"}, {"revision", 40}};
    // The record arrives with revision 40 and a user of its own; both are replaced, and the
    // revision follows the shared sequence, 2 after 1.
    const QJsonObject second = ChatDeletionEvents::applied("u-2", stamped);
    EXPECT_EQ(second.value("revision"), 2);
    EXPECT_EQ(second.value("userId"), "u-2");
    ChatDeletionEvents::applied("u-2", stamped);
    EXPECT_EQ(ChatDeletionEvents::changes().value()->value("revision"), 3);
    EXPECT_EQ(notified, 3);
}

TEST_F(ChatDeletionEventsTest, ALateListenerSeesTheRecordWithoutANotification)
{
    ChatDeletionEvents::applied("u-1", QJsonObject{{"kind", "conversation"}, {"targetId", "c-1"}});
    int notified = 0;
    // Connecting after the record was applied replays nothing, so a late listener has to read
    // value() itself.
    QObject::connect(&ChatDeletionEvents::changes(), &DeletionRecordNotifier::changed, &context,
                     [&notified] { ++notified; });
    ASSERT_TRUE(ChatDeletionEvents::changes().value().has_value());
    EXPECT_EQ(ChatDeletionEvents::changes().value()->value("targetId"), "c-1");
    EXPECT_EQ(notified, 0);
}

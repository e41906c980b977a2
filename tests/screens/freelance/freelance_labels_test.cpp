/*
 * Checks the small conversions between a task record and its texts: status label, budget,
 * deadline, typed amount and the time sent to the server. Each test is a table of inputs and
 * expected results run through a static function, with no window or backend. The status test
 * depends on the clock set by the fixture, and the tests with local times depend on the fixed
 * zone.
 */
#include <QJsonObject>
#include <gtest/gtest.h>

#include "app/screens/freelance/freelance_screen.h"
#include "app/screens/freelance/freelance_task_editor.h"
#include "tests/screens/freelance/freelance_fixture.h"

namespace nestova::test {
namespace {

// Stops the clock at 12:00 UTC and sets the zone two hours east, so "past" and "future" below have
// a known meaning.
class FreelanceLabelsTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        clock->setNowMs(utcMs("2025-01-06T12:00:00.000Z"));
    }
    FixedZone zone{"EET-2"};
};

TEST_F(FreelanceLabelsTest, StatusFollowsTheFirstRuleThatApplies)
{
    const QString future = QStringLiteral("2025-01-07T12:00:00.000Z");
    // Just one minute before the clock's time, to catch a comparison that works on whole days.
    const QString past = QStringLiteral("2025-01-06T11:59:00.000Z");
    // Starts from the fixture's record, posted by "owner" with no worker, and lets extra replace
    // or add fields.
    const auto task = [](const QString &status, const QString &due, QJsonObject extra = {}) {
        QJsonObject record = freelanceTask("t1", status, due);
        for (auto it = extra.begin(); it != extra.end(); ++it)
            record.insert(it.key(), it.value());
        return record;
    };
    struct Case {
        const char *name;
        QJsonObject task;
        QString viewer;
        QString expected;
    };
    // The deadline matters for open tasks alone: an assigned task past it still reads "In
    // progress". For an open task expiry is tested before the offer. hasOffered counts as true or
    // 1 but not as the text "true". An unset worker must not match an empty viewer id, or a task
    // would look like the viewer's own before that id is known. Status names are case-sensitive.
    const Case cases[] = {
        {"open in time", task("open", future), "me", "Open"},
        {"open past its deadline", task("open", past), "me", "Expired"},
        {"expired wins over an offer", task("open", past, {{"hasOffered", true}}), "me", "Expired"},
        {"offered as true", task("open", future, {{"hasOffered", true}}), "me", "Offer sent"},
        {"offered as 1", task("open", future, {{"hasOffered", 1}}), "me", "Offer sent"},
        {"offered as false", task("open", future, {{"hasOffered", false}}), "me", "Open"},
        {"offered as 0", task("open", future, {{"hasOffered", 0}}), "me", "Open"},
        {"offered as the text true", task("open", future, {{"hasOffered", "true"}}), "me", "Open"},
        {"assigned, viewer posted it", task("assigned", future, {{"ownerId", "me"}, {"workerId", "w"}}), "me", "In progress"},
        {"assigned, viewer works on it", task("assigned", past, {{"workerId", "me"}}), "me", "In progress"},
        {"assigned to someone else", task("assigned", future, {{"workerId", "w"}}), "me", "Assigned to someone else"},
        {"assigned, no viewer id yet", task("assigned", future), "", "Assigned to someone else"},
        {"delivered", task("delivered", past), "me", "Awaiting confirmation"},
        {"completed", task("completed", past), "me", "Completed"},
        {"cancelled", task("cancelled", future), "me", "Cancelled"},
        {"case differs", task("Open", future), "me", "Unavailable"},
        {"unknown", task("paused", future), "me", "Unavailable"},
        {"absent", task("", future), "me", "Unavailable"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FreelanceScreen::status(c.task, c.viewer), c.expected);
    }
}

TEST_F(FreelanceLabelsTest, BudgetAndDeadline)
{
    // Cents are padded to two digits, so 5 gives 0.05, and large amounts get no thousands
    // separator.
    const struct {
        double cents;
        const char *expected;
    } budgets[] = {{1500, "USD 15.00"}, {5, "USD 0.05"}, {10'000'000, "USD 100000.00"}, {123456, "USD 1234.56"}};
    for (const auto &b : budgets)
        EXPECT_EQ(FreelanceScreen::budget(QJsonObject{{"budgetCents", b.cents}}), QLatin1String(b.expected)) << b.cents;

    // Times are shown in the local zone, which can change the day: 22:00 UTC on January 5 is
    // midnight on January 6. Milliseconds may be absent, and an offset is honoured: 09:30+02:00 is
    // 07:30 UTC and so 9:30 AM here.
    const struct {
        const char *dueAt;
        const char *expected;
    } deadlines[] = {
        {"2025-01-06T13:05:00.000Z", "Mon, Jan 6 · 3:05 PM"},
        {"2025-01-05T22:00:00.000Z", "Mon, Jan 6 · 12:00 AM"}, // midnight, local
        {"2025-01-06T10:07:00.000Z", "Mon, Jan 6 · 12:07 PM"}, // noon
        {"2025-12-31T20:59:00Z", "Wed, Dec 31 · 10:59 PM"},
        {"2025-03-01T09:30:00+02:00", "Sat, Mar 1 · 9:30 AM"},
    };
    // The expected texts hold a "·", which takes two bytes in UTF-8, so reading them as Latin-1
    // would give a wrong string.
    for (const auto &d : deadlines)
        EXPECT_EQ(FreelanceScreen::deadline(QJsonObject{{"dueAt", d.dueAt}}), QString::fromUtf8(d.expected)) << d.dueAt;
}

TEST(FreelanceBudgetText, CentsOfTypedAmounts)
{
    // Accepts ASCII digits with up to two decimals, from 0.01 to 100000, with spaces allowed
    // around the amount but not inside it. One decimal means tens of cents: 5.5 is 550 and 5.05 is
    // 505. Signs, separators and a bare point at either end give no value.
    const struct {
        const char *text;
        std::optional<qint64> cents;
    } cases[] = {
        {"5", 500},
        {"5.5", 550},
        {"5.05", 505},
        {"0.01", 1},
        {"100000", 10'000'000},
        {"  12.30 ", 1230},
        {"0", std::nullopt},
        {"0.00", std::nullopt},
        {"100000.01", std::nullopt},
        {"1234567", std::nullopt},
        {"5.", std::nullopt},
        {".5", std::nullopt},
        {"5.123", std::nullopt},
        {"1,000", std::nullopt},
        {"-5", std::nullopt},
        {"+5", std::nullopt},
        {"", std::nullopt},
        {"5 .5", std::nullopt},
        {"\xd9\xa5", std::nullopt},          // an Arabic-Indic five
        {"\xef\xbc\x95", std::nullopt},      // a full-width five
        {"5.\xd9\xa5", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FreelanceTaskEditor::cents(QString::fromUtf8(c.text)), c.cents) << c.text;
}

TEST(FreelanceDueAt, LocalDeadlineIsSentInUtc)
{
    // This test has no fixture, so it sets the zone itself, before the first local QDateTime is
    // made.
    FixedZone zone("EET-2");
    EXPECT_EQ(FreelanceTaskEditor::dueAt(QDateTime(QDate(2025, 3, 10), QTime(15, 30), Qt::LocalTime)),
              QStringLiteral("2025-03-10T13:30:00.000Z"));
    // At 1:05 local it is still the day before in UTC, so the date must be converted together with
    // the time.
    EXPECT_EQ(FreelanceTaskEditor::dueAt(QDateTime(QDate(2025, 3, 10), QTime(1, 5), Qt::LocalTime)),
              QStringLiteral("2025-03-09T23:05:00.000Z"));
}

} // namespace
} // namespace nestova::test

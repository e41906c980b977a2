/*
 * Checks CampusActivityApi against a scripted server, and the free functions activityOpen and
 * activityDate against a fixed clock. The request tests look at the raw query, path and body, so
 * key order and escaping count as much as the values. Replies of the wrong shape must end in a
 * TypeException. The date test also switches the process to a zone two hours ahead of UTC, because
 * a mix-up of local time and UTC would not show on a machine running in UTC.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <cstdlib>
#include <ctime>

#include "app/services/business/campus_activity_api.h"
#include "app/utils/failures.h"
#include "tests/support/app_test.h"
#include "tests/support/endpoint_table.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"

using namespace nestova;
using namespace nestova::test;

namespace {

// Runs a test in a zone ahead of UTC (UTC+2, no daylight saving), so that a local time shows.
class ZoneAheadOfUtc {
public:
    // Remembers the old zone before changing it. qgetenv gives an empty array for an unset
    // variable, so m_had is needed to tell "unset" from "set to nothing" when restoring.
    ZoneAheadOfUtc() : m_saved(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        // POSIX zone strings count the offset from local time to UTC, so the sign is reversed:
        // minus 2 means two hours ahead of UTC.
        qputenv("TZ", "CAT-2");
        // The C library keeps its own copy of the zone, and tzset() makes it read the changed
        // variable.
        tzset();
    }
    // Puts the environment back even when a fatal assertion leaves the test early, so later tests
    // in this process do not inherit the zone.
    ~ZoneAheadOfUtc()
    {
        if (m_had)
            qputenv("TZ", m_saved);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_saved;
    bool m_had;
};

class CampusActivityApiTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession("T1", "R1");
        api = std::make_unique<CampusActivityApi>(std::make_shared<SocialApi>());
    }

    std::unique_ptr<CampusActivityApi> api;
};

} // namespace

TEST_F(CampusActivityApiTest, ListSendsItsKeysInOrderForEachFilterCombination)
{
    backend->on("GET", "/campus-activities", FakeReply::json(QJsonObject{{"items", QJsonArray{}}, {"hasMore", true}}));
    struct Case {
        std::optional<QString> campus;
        bool mine;
        int page;
        const char *search;
        const char *status;
        const char *query;
    };
    // The search key is sent even when empty, while institutionId is added at the end and just
    // when a campus is given. A space in the search text travels as a plus sign.
    const QList<Case> cases{
        {std::nullopt, false, 1, "", "all", "kind=poll&search=&mine=false&status=all&page=1"},
        {QStringLiteral("uz"), false, 1, "", "all", "kind=poll&search=&mine=false&status=all&page=1&institutionId=uz"},
        {std::nullopt, true, 3, "library hours", "open", "kind=poll&search=library+hours&mine=true&status=open&page=3"},
        {QStringLiteral("hit"), true, 2, "x", "closed", "kind=poll&search=x&mine=true&status=closed&page=2&institutionId=hit"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        // Without this, first() below would still return the request of the first case.
        backend->clearRequests();
        const QJsonObject reply = runSync(api->list(c.campus, c.mine, c.page, QString::fromUtf8(c.search), QString::fromLatin1(c.status)));
        EXPECT_TRUE(reply.value("hasMore").toBool());
        ASSERT_EQ(backend->requests().size(), 1);
        // Compares the query as it was sent, undecoded, because a decoded comparison would hide
        // changes in escaping.
        EXPECT_EQ(backend->requests().first().rawQuery.toStdString(), std::string(c.query));
    }
}

TEST_F(CampusActivityApiTest, EveryOperationSendsItsRequestAndReadsItsReply)
{
    // The id contains a slash on purpose. In the path it has to appear as p%2F1, or it would be
    // read as two segments.
    const QJsonObject poll{{"id", "p/1"}, {"kind", "poll"}, {"title", "Q"}};
    backend->on("GET", "/campus-activities/*", FakeReply::json(QJsonObject{{"activity", poll}}));
    backend->on("POST", "/campus-activities", FakeReply::json(QJsonObject{{"id", "new-1"}}, 201));
    backend->onPattern("PUT", QRegularExpression("^/campus-activities/[^/]+/vote$"),
                       [](const RecordedRequest &) { return FakeReply::json(QJsonObject{{"ok", true}}); });
    backend->onPattern("PATCH", QRegularExpression("^/campus-activities/[^/]+/status$"),
                       [](const RecordedRequest &) { return FakeReply::json(QJsonObject{{"ok", true}}); });
    backend->on("DELETE", "/campus-activities/*", FakeReply::json(QJsonObject{{"ok", true}}));
    backend->on("PUT", "/campus-activities/subscriptions", FakeReply::json(QJsonObject{{"ok", true}}));

    // The reply wraps the poll in "activity", and detail() must hand back the inner object.
    EXPECT_EQ(runSync(api->detail("p/1")), poll);
    EXPECT_EQ(backend->requests().last().rawPath, QByteArray("/campus-activities/p%2F1"));

    const QJsonObject body{{"clientId", "c-1"}, {"kind", "poll"}};
    // Just the id string of the new activity is returned, not the reply object.
    EXPECT_EQ(runSync(api->create(body)), QStringLiteral("new-1"));
    EXPECT_EQ(backend->requests().last().json().toObject(), body);

    runSync(api->vote("p1", 7));
    EXPECT_EQ(backend->requests().last().rawPath, QByteArray("/campus-activities/p1/vote"));
    // The choice must be a JSON number. The type is checked separately because toInt() gives 0 for
    // a string, which would be a less clear failure.
    const QJsonValue choice = backend->requests().last().json().toObject().value("choice");
    EXPECT_TRUE(choice.isDouble());
    EXPECT_EQ(choice.toInt(), 7);

    runSync(api->status("p1", "cancelled"));
    EXPECT_EQ(backend->requests().last().method, QByteArray("PATCH"));
    EXPECT_EQ(backend->requests().last().json().toObject(), (QJsonObject{{"status", "cancelled"}}));

    runSync(api->remove("p1"));
    EXPECT_EQ(backend->requests().last().method, QByteArray("DELETE"));
    EXPECT_EQ(backend->requests().last().rawPath, QByteArray("/campus-activities/p1"));

    // The caller passes the campus and the flag; the client adds the kind "poll" itself.
    runSync(api->subscribe("uz", false));
    EXPECT_EQ(backend->requests().last().json().toObject(),
              (QJsonObject{{"institutionId", "uz"}, {"kind", "poll"}, {"enabled", false}}));
}

TEST_F(CampusActivityApiTest, RepliesWithoutTheExpectedKeysFailAsTypeErrors)
{
    backend->on("GET", "/campus-activities", FakeReply::json(QJsonObject{{"hasMore", false}}));
    // One wildcard serves two operations here. The subscriptions path gets a well-formed list, and
    // other paths get an object under "poll", where detail() looks for "activity".
    backend->on("GET", "/campus-activities/*", [](const RecordedRequest &request) {
        if (request.path.endsWith("subscriptions"))
            return FakeReply::json(QJsonObject{{"items", QJsonArray{QJsonObject{{"institutionId", "uz"}, {"kind", "poll"}}}}});
        return FakeReply::json(QJsonObject{{"poll", QJsonObject{}}});
    });
    // The id is present but numeric, so this covers a wrong type and not a missing key.
    backend->on("POST", "/campus-activities", FakeReply::json(QJsonObject{{"id", 12}}, 201));
    EXPECT_THROW(runSync(api->list(std::nullopt, false, 1, "", "all")), TypeException);
    EXPECT_THROW(runSync(api->detail("p1")), TypeException);
    EXPECT_THROW(runSync(api->create(QJsonObject{})), TypeException);
    const QList<QJsonObject> subscriptions = runSync(api->subscriptions());
    ASSERT_EQ(subscriptions.size(), 1);
    EXPECT_EQ(subscriptions.first().value("institutionId").toString(), QStringLiteral("uz"));
}

TEST_F(CampusActivityApiTest, OpenAndDeadlineTextsFollowTheClockInTheLocalZone)
{
    // Must be in place before the first local date is worked out, and stays until the end of the
    // test.
    ZoneAheadOfUtc zone;
    // 2026-03-02 10:00:00 UTC.
    clock->setNowMs(QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch());
    struct OpenCase {
        const char *status;
        QJsonValue endsAt;
        bool open;
    };
    // The deadline itself is already closed: one second after now is open, exactly now is not. A
    // status of "closed" wins over a date a week ahead, and a missing or unreadable date counts as
    // not open.
    const QList<OpenCase> openCases{
        {"open", "2026-03-02T10:00:01Z", true},
        {"open", "2026-03-02T09:59:59Z", false},
        {"open", "2026-03-02T10:00:00Z", false},
        {"closed", "2026-03-09T10:00:00Z", false},
        {"open", QJsonValue(), false},
        {"open", "next week", false},
        {"open", "2026-03-03", true}, // local midnight, 22:00 UTC
    };
    for (const OpenCase &c : openCases) {
        SCOPED_TRACE(c.endsAt.toString().toStdString());
        QJsonObject poll{{"status", c.status}};
        // A null row leaves the key out altogether, so it tests a poll without any deadline.
        if (!c.endsAt.isNull())
            poll.insert("endsAt", c.endsAt);
        EXPECT_EQ(activityOpen(poll), c.open);
    }

    struct DateCase {
        QJsonValue value;
        bool remaining;
        const char *text;
    };
    // 07:05 UTC is shown as 09:05 local time, and the same instant written with +02:00 gives the
    // same text. From 10:00 on 2 March to 07:05 on 5 March is 2 days, 21 hours and 5 minutes,
    // which is shown as 3 days and not cut to 2. A bare date means local midnight, and an
    // unreadable one gives an empty text even when the remaining time is asked for.
    const QList<DateCase> dateCases{
        {"2026-03-05T07:05:00Z", false, "5/3/2026 09:05"},
        {"2026-03-05T07:05:00Z", true, "5/3/2026 09:05 \u00b7 3 days remaining"},
        {"2026-03-05T09:05:00+02:00", false, "5/3/2026 09:05"},
        {"2026-03-02T10:30:00.000Z", true, "2/3/2026 12:30 \u00b7 30 minutes remaining"},
        {"2026-12-25", false, "25/12/2026 00:00"},
        {"2026-03-01T10:00:00Z", true, "1/3/2026 12:00 \u00b7 Deadline passed"},
        {"not a date", true, ""},
        {QJsonValue(), false, ""},
    };
    for (const DateCase &c : dateCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(activityDate(c.value, c.remaining), QString::fromUtf8(c.text));
    }
}

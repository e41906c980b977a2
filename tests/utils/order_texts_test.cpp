#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <ctime>

#include "app/utils/failures.h"
#include "app/utils/order_texts.h"

using namespace nestova;

namespace {

// Runs with the device's time zone set to `zone`, and puts the old one back.
class TimeZone {
public:
    explicit TimeZone(const char *zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~TimeZone()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};

} // namespace

TEST(OrderTexts, MoneyHasTwoDecimals)
{
    const QList<std::pair<double, const char *>> cases{
        {0, "USD 0.00"}, {12, "USD 12.00"}, {12.5, "USD 12.50"}, {1234.567, "USD 1234.57"}, {0.005, "USD 0.01"},
        {-3.2, "USD -3.20"},
    };
    for (const auto &[amount, text] : cases)
        EXPECT_EQ(orderMoney(amount), QString::fromUtf8(text)) << amount;
}

TEST(OrderTexts, EstimateLines)
{
    struct Case {
        const char *name;
        QJsonObject totals;
        const char *line;
    };
    const QList<Case> cases{
        {"empty totals", QJsonObject{}, "Subtotal: USD 0.00"},
        {"plain", QJsonObject{{"minimumSubtotal", 40}}, "Subtotal: USD 40.00"},
        {"requires a quote only", QJsonObject{{"minimumSubtotal", 25.5}, {"requiresQuote", true}},
         "Starting subtotal: USD 25.50"},
        {"quote, nothing priced", QJsonObject{{"minimumSubtotal", 0}, {"hasQuote", true}}, "Price to confirm with provider"},
        {"hourly, no subtotal at all", QJsonObject{{"hasHourly", true}}, "Price to confirm with provider"},
        {"hourly with priced items", QJsonObject{{"minimumSubtotal", 18}, {"hasHourly", true}, {"requiresQuote", true}},
         "Priced items: USD 18.00 · additional work to quote"},
        {"flags count only when exactly true",
         QJsonObject{{"minimumSubtotal", 5}, {"hasQuote", "true"}, {"hasHourly", 1}, {"requiresQuote", "yes"}},
         "Subtotal: USD 5.00"},
        {"a subtotal that is not a number counts as 0", QJsonObject{{"minimumSubtotal", "9"}}, "Subtotal: USD 0.00"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(orderEstimate(c.totals), QString::fromUtf8(c.line)) << c.name;
}

TEST(OrderTexts, StatusLabels)
{
    const QList<std::pair<const char *, const char *>> cases{
        {"pending", "Pending confirmation"}, {"confirmed", "Confirmed"}, {"in_progress", "In progress"},
        {"ready", "Ready"},      {"completed", "Completed"},   {"cancelled", "Cancelled"},
        {"", ""},                {"refunded", "refunded"},     {"Pending", "Pending"},
    };
    for (const auto &[status, label] : cases)
        EXPECT_EQ(orderStatus(QString::fromUtf8(status)), QString::fromUtf8(label)) << status;
}

TEST(OrderTexts, PreferredTimeIsShownInTheDevicesZone)
{
    struct Case {
        QJsonValue value;
        const char *newYork;
        const char *tokyo;
    };
    const QList<Case> cases{
        {QJsonValue("2026-12-15T20:05:00Z"), "Tue, Dec 15 · 3:05 PM", "Wed, Dec 16 · 5:05 AM"},
        {QJsonValue("2026-07-04T04:00:00.000Z"), "Sat, Jul 4 · 12:00 AM", "Sat, Jul 4 · 1:00 PM"},
        {QJsonValue("2026-03-01T12:30:00+02:00"), "Sun, Mar 1 · 5:30 AM", "Sun, Mar 1 · 7:30 PM"},
        {QJsonValue(QJsonValue::Undefined), "No preferred time", "No preferred time"},
        {QJsonValue(QJsonValue::Null), "No preferred time", "No preferred time"},
        {QJsonValue("tomorrow morning"), "No preferred time", "No preferred time"},
        {QJsonValue(""), "No preferred time", "No preferred time"},
        {QJsonValue(1765800000), "No preferred time", "No preferred time"},
    };
    for (const bool tokyo : {false, true}) {
        const TimeZone zone(tokyo ? "Asia/Tokyo" : "America/New_York");
        for (const Case &c : cases) {
            EXPECT_EQ(orderPreferredTime(c.value), QString::fromUtf8(tokyo ? c.tokyo : c.newYork))
                << c.value.toString().toStdString() << (tokyo ? " in Tokyo" : " in New York");
        }
    }
}

TEST(OrderTexts, MapsCopyObjectsAndRefuseAnythingElse)
{
    const QJsonObject item{{"id", "i1"}};
    EXPECT_EQ(maps(QJsonArray{item, QJsonObject{}}), (QList<QJsonObject>{item, QJsonObject{}}));
    EXPECT_TRUE(maps(QJsonValue(QJsonValue::Undefined)).isEmpty());
    EXPECT_TRUE(maps(QJsonValue(QJsonValue::Null)).isEmpty());
    EXPECT_THROW(maps(QJsonArray{item, "i2"}), TypeException);
    EXPECT_THROW(maps(QJsonObject{{"0", item}}), TypeException);
    EXPECT_EQ(map(item), item);
    EXPECT_THROW(map(QJsonArray{item}), TypeException);
}

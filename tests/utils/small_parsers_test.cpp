#include <gtest/gtest.h>

#include "app/utils/phone_number.h"
#include "app/utils/poll_time_remaining.h"
#include "app/utils/whole_number.h"
#include "tests/support/app_test.h"
#include "tests/support/qt_printers.h"

using namespace nestova;
using namespace nestova::test;

namespace {

TEST(PhoneNumberTest, Validation)
{
    const QString required = QStringLiteral("Phone number is required");
    const QString invalid = QStringLiteral("Enter a valid phone number");
    struct Case {
        std::optional<QString> text;
        std::optional<QString> error;
    };
    const Case cases[] = {
        {std::nullopt, required},
        {QString(), required},
        {QStringLiteral("  \t "), required},
        {QStringLiteral("+27 (21) 555-0199 12"), std::nullopt}, // 12 digits
        {QStringLiteral("  0215550199  "), std::nullopt},
        {QStringLiteral("021.555.0199"), std::nullopt},
        {QStringLiteral("1234567"), std::nullopt},               // 7 digits
        {QStringLiteral("123456"), invalid},
        {QStringLiteral("12345"), invalid},
        {QStringLiteral("123456789012345"), std::nullopt},       // 15
        {QStringLiteral("1234567890123456"), invalid},           // 16
        {QStringLiteral("++27215550199"), invalid},
        {QStringLiteral("+(27)215550199"), invalid},             // a digit must follow the plus
        {QStringLiteral("27+215550199"), invalid},
        {QStringLiteral("021 555 0199 ext 4"), invalid},
        {QStringLiteral("021/555/0199"), invalid},
        {QStringLiteral("0215550199\n1"), invalid},
        {QString(QChar(0x0660)).repeated(10), invalid},           // Arabic-Indic digits
        {QStringLiteral("1") + QString(QStringLiteral(" ")).repeated(25) + QStringLiteral("234567"), std::nullopt}, // 32
        {QStringLiteral("1") + QString(QStringLiteral(" ")).repeated(26) + QStringLiteral("234567"), invalid},      // 33
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(validatePhoneNumber(c.text), c.error);
    }
}

class PollTimeRemainingTest : public AppTest {};

TEST_F(PollTimeRemainingTest, RoundsUpToTheLargestUnit)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock->nowMs(), Qt::UTC);
    struct Case {
        qint64 offsetMs;
        QString text;
    };
    const Case cases[] = {
        {-1000, "Deadline passed"},
        {0, "Deadline passed"},
        {1, "Less than a minute remaining"},
        {59'000, "Less than a minute remaining"},
        {59'999, "Less than a minute remaining"},
        {60'000, "1 minute remaining"},
        {61'000, "2 minutes remaining"},
        {3'599'000, "60 minutes remaining"},
        {3'600'000, "1 hour remaining"},
        {3'600'001, "2 hours remaining"},
        {86'399'000, "24 hours remaining"},
        {86'400'000, "1 day remaining"},
        {25 * 3'600'000LL, "2 days remaining"},
        {10 * 86'400'000LL, "10 days remaining"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offsetMs);
        EXPECT_EQ(pollTimeRemaining(now.addMSecs(c.offsetMs)), c.text);
    }
    EXPECT_EQ(pollTimeRemaining(QDateTime()), QStringLiteral("Deadline passed"));
}

TEST_F(PollTimeRemainingTest, FollowsTheClock)
{
    const QDateTime deadline = QDateTime::fromMSecsSinceEpoch(clock->nowMs() + 2 * 3'600'000, Qt::UTC);
    EXPECT_EQ(pollTimeRemaining(deadline), QStringLiteral("2 hours remaining"));
    clock->advance(std::chrono::minutes(61));
    EXPECT_EQ(pollTimeRemaining(deadline), QStringLiteral("59 minutes remaining"));
    clock->advance(std::chrono::minutes(59));
    EXPECT_EQ(pollTimeRemaining(deadline), QStringLiteral("Deadline passed"));
}

} // namespace

namespace {

TEST(WholeNumberTest, TruncatesAndClampsToTheType)
{
    constexpr qint64 kMax64 = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin64 = std::numeric_limits<qint64>::min();
    struct Case {
        double number;
        qint64 asInt64;
        int asInt;
    };
    const Case cases[] = {
        {0.0, 0, 0},
        {2.9, 2, 2},
        {-2.9, -2, -2},
        {900.9, 900, 900},
        {1e16, 10'000'000'000'000'000, std::numeric_limits<int>::max()},
        {1e19, kMax64, std::numeric_limits<int>::max()},
        {1e300, kMax64, std::numeric_limits<int>::max()},
        {-1e300, kMin64, std::numeric_limits<int>::min()},
        {9223372036854775808.0, kMax64, std::numeric_limits<int>::max()}, // 2^63: the first value past the range
        {-9223372036854775808.0, kMin64, std::numeric_limits<int>::min()},
        {2147483647.9, 2147483647, std::numeric_limits<int>::max()},
        {std::numeric_limits<double>::infinity(), kMax64, std::numeric_limits<int>::max()},
        {-std::numeric_limits<double>::infinity(), kMin64, std::numeric_limits<int>::min()},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(wholeNumber<qint64>(c.number), c.asInt64) << c.number;
        EXPECT_EQ(wholeNumber<int>(c.number), c.asInt) << c.number;
    }
    EXPECT_EQ(wholeNumber<quint64>(-3.5), 0u);
    EXPECT_EQ(wholeNumber<quint64>(1e300), std::numeric_limits<quint64>::max());
}

} // namespace

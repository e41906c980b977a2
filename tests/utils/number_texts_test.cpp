#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/utils/number_text.h"
#include "app/utils/price_error.h"
#include "tests/support/qt_printers.h"

using namespace nestova;

namespace {

TEST(NumberTextTest, DecimalTextIsShortestAndAlwaysHasAFraction)
{
    struct Case {
        double number;
        QString text;
    };
    const Case cases[] = {
        {0, "0.0"},          {250, "250.0"},           {99.5, "99.5"},      {0.1, "0.1"},
        {12.34, "12.34"},    {-3, "-3.0"},             {1e-7, "0.0000001"}, {1e21, "1000000000000000000000.0"},
        {1.0 / 3, "0.3333333333333333"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decimalText(c.number), c.text) << c.number;
}

TEST(NumberTextTest, TwoDecimalTextRoundsWithoutGroupSeparators)
{
    struct Case {
        double amount;
        QString text;
    };
    const Case cases[] = {
        {0, "0.00"}, {12, "12.00"}, {12.5, "12.50"}, {0.499, "0.50"}, {0.004, "0.00"}, {1234567.891, "1234567.89"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(twoDecimalText(c.amount), c.text) << c.amount;
}

TEST(PriceErrorTest, AcceptsPlainAmountsUpToAMillion)
{
    struct Case {
        std::optional<QString> text;
        bool optional;
        bool valid;
    };
    const Case cases[] = {
        {"0", false, true},          {"7", false, true},         {"7.5", false, true},
        {"12.34", false, true},      {"1000000", false, true},   {" 12.34\t", false, true},
        {"1000000.00", false, true}, {"007", false, true},       {"12.345", false, false},
        {"-1", false, false},        {"+5", false, false},       {"1e3", false, false},
        {"1,000", false, false},     {"2000000", false, false},  {"1000000.01", false, false},
        {".5", false, false},        {"5.", false, false},       {"12 34", false, false},
        {"abc", false, false},       {"inf", false, false},      {"NaN", false, false},
        {"١٢", false, false},        {"", false, false},         {"  ", false, false},
        {std::nullopt, false, false}, {"", true, true},          {" \t ", true, true},
        {std::nullopt, true, true},  {"12.345", true, false},    {"3", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.value_or("<none>").toStdString() + (c.optional ? " optional" : ""));
        EXPECT_EQ(priceError(c.text, c.optional),
                  c.valid ? std::nullopt : std::optional<QString>("Enter a valid USD amount"));
    }
}

// Counts read "1 follower" and "2 followers" wherever they are shown.
TEST(NumberTextTest, ACountTakesTheSingularOnlyForExactlyOne)
{
    struct Case {
        qint64 count;
        QString text;
    };
    const Case cases[] = {{0, "0 followers"}, {1, "1 follower"}, {2, "2 followers"}, {-1, "-1 followers"}, {1001, "1001 followers"}};
    for (const Case &c : cases)
        EXPECT_EQ(countedText(c.count, "follower", "followers"), c.text) << c.count;
}

} // namespace

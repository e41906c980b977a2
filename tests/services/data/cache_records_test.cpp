#include <QJsonDocument>
#include <gtest/gtest.h>

#include "app/services/data/cache_records.h"
#include "app/utils/failures.h"

namespace nestova::test {
namespace {

using namespace nestova::cache_records;

// Texts whose top level a splitter could misread: brackets, braces, commas and quotes inside
// strings, escaped backslashes before a closing quote, nesting, other scripts, white space.
const char *const kArrays[] = {
    R"([])",
    R"([1])",
    R"( [ 1 , 2 , 3 ] )",
    R"(["a,b", "c],[d", "e{f}g", "h\"],[\"i"])",
    R"(["ends in a backslash\\", "x", "\\\"", ","])",
    R"([{"a": [1, 2, {"b": "],"}]}, {"c": {"d": [[], [[]]]}}, null, true, false, -1.5e3])",
    R"(["Wir sehen uns 🎉", "ዛሬ", "\u00e9", {"k": "v, w"}, [",", "]"]])",
};

TEST(CacheRecordsTest, AListParsedInPartsEqualsTheWholeParseForEveryNumberOfParts)
{
    for (const char *text : kArrays) {
        const QByteArray utf8(text);
        const QJsonArray whole = QJsonDocument::fromJson(utf8).array();
        for (int parts : {1, 2, 3, 4, 8}) {
            const std::optional<QJsonArray> inParts = decodeListInParts(utf8, parts);
            ASSERT_TRUE(inParts.has_value()) << text << " in " << parts;
            EXPECT_EQ(*inParts, whole) << text << " in " << parts;
        }
    }
}

TEST(CacheRecordsTest, TextsThatAreNotOneReadableArrayAreRefusedInParts)
{
    for (const char *text : {"", "{}", "[1, 2", "[1, 2]]", "[1, 2] x", "[1],[2]", "[\"open]", "[1,, 2]", "[1, 2,]",
                             "x[1]"}) {
        EXPECT_FALSE(decodeListInParts(QByteArray(text), 4).has_value()) << text;
    }
}

TEST(CacheRecordsTest, ALongListReadsAsItWasWrittenAndADamagedOneIsAFormatError)
{
    QJsonArray messages;
    for (int i = 0; i < 8000; ++i)
        messages.append(QJsonObject{{"id", QStringLiteral("m%1").arg(i)},
                                    {"body", QStringLiteral("line %1, with \"quotes\" and ] [ } { , \\ in it 🎉").arg(i)},
                                    {"reactions", QJsonArray{QJsonObject{{"emoji", "👍"}}}}});
    const QString text = jsonText(messages);
    ASSERT_GT(text.toUtf8().size(), 512 * 1024); // long enough to be read in parts
    EXPECT_EQ(decodeList(text), messages);
    EXPECT_THROW(decodeList(text.chopped(1)), FormatException);
    EXPECT_THROW(decodeList(text + QStringLiteral(" x")), FormatException);
}

} // namespace
} // namespace nestova::test

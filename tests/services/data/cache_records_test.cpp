#include <QJsonDocument>
#include <gtest/gtest.h>
#include <vector>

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

// Read backwards from the end of the stored (UTF-16) text, the tail is the last elements of the
// whole parse: quotes after runs of backslashes, brackets and commas inside strings, nesting.
TEST(CacheRecordsTest, ATailReadFromTheEndIsTheLastElementsOfTheWholeParse)
{
    std::vector<QString> texts;
    for (const char *text : kArrays)
        texts.push_back(QString::fromUtf8(text));
    texts.push_back(QStringLiteral(R"(["\\", "\\\"", "\\\"]\\", {"q": "\",\"", "r": ["\\"]}, "🎉,"])"));
    for (const QString &text : texts) {
        QJsonParseError error{};
        const QJsonArray whole = QJsonDocument::fromJson(text.toUtf8(), &error).array();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
        for (qsizetype count = 1; count <= whole.size() + 1; ++count) {
            const std::optional<ListTail> tail = decodeListTailFromEnd(text, count);
            ASSERT_TRUE(tail.has_value()) << text.toStdString() << " last " << count;
            QJsonArray expected;
            for (qsizetype i = std::max<qsizetype>(0, whole.size() - count); i < whole.size(); ++i)
                expected.append(whole.at(i));
            EXPECT_EQ(tail->elements, expected) << text.toStdString() << " last " << count;
            EXPECT_EQ(tail->all, count >= whole.size()) << text.toStdString() << " last " << count;
        }
    }
    // Only the end is read: damage before the tail is left to the whole read.
    const struct {
        const char *text;
        qsizetype count;
        bool read;
    } cases[] = {
        {"{}", 1, false},
        {"[1, 2", 1, false},
        {"[1, 2] x", 1, false},
        {"[1, 2,]", 1, false},   // an empty last element
        {"[1, x]", 1, false},    // an unreadable tail
        {"[1, x, 3]", 1, true},  // what lies before the tail is not read
        {"1, 2, 3]", 2, true},
        {"1, 2]", 2, false},     // no opening bracket, and all of it asked for
        {"x [1, 2]", 3, false},
        {"[1, 2]", 0, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decodeListTailFromEnd(QString::fromUtf8(c.text), c.count).has_value(), c.read)
            << c.text << " last " << c.count;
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

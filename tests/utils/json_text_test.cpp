#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <limits>

#include "app/utils/json_text.h"

using namespace nestova;

namespace {

// The buffer-filling writer gives QJsonDocument's own compact text, after what the buffer held.
TEST(JsonTextTest, AppendingGivesTheCompactTextOfEveryKindOfValue)
{
    const QString controls = QStringLiteral("\b\f\n\r\t") + QChar(0x01) + QChar(0x1f) + QChar(0x7f);
    const QString highSurrogate(QChar(0xd83d));
    const QString lowSurrogate(QChar(0xdc4d));
    const QList<QJsonValue> values = {
        QStringLiteral("plain"),
        QString(),
        QStringLiteral("quote \" backslash \\ slash / ") + controls,
        QStringLiteral("café — 日本 👍 \u00a0\u07ff\u0800\uffff"),
        highSurrogate + QStringLiteral("lone high, then lone low ") + lowSurrogate,
        QStringLiteral("ends on a high half ") + highSurrogate,
        QStringLiteral("[[nestova:poll:0f8fad5b]] {\"nested\":\"json text\"}").repeated(40),
        0,
        -42,
        1.5,
        -0.25,
        1e300,
        1e15,
        qint64(9007199254740993),
        std::numeric_limits<qint64>::min(),
        true,
        false,
        QJsonValue(),
        QJsonArray(),
        QJsonObject(),
        QJsonArray{1, QStringLiteral("two"), QJsonArray{QJsonObject{{QStringLiteral("three"), 3}}}, QJsonValue()},
        QJsonObject{{QStringLiteral("key \"with\" quotes\n"), QStringLiteral("v")},
                    {QStringLiteral("ключ"), QJsonObject{{QStringLiteral("a"), QJsonArray{true, 2.5}}}},
                    {QString(), 0}},
    };
    for (const QJsonValue &value : values) {
        QByteArray out("prefix:");
        appendCompactJson(out, value);
        EXPECT_EQ(out, QByteArray("prefix:") + compactJson(value)) << compactJson(value).toStdString();
    }
}

} // namespace

namespace {

// A list long enough to be parsed in parts, whose elements hold what a splitter could misread:
// brackets, braces, commas and quotes in strings, escaped backslashes before a closing quote.
QByteArray longListText(int count = 9000)
{
    QByteArray text("[");
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += ',';
        text += QByteArrayLiteral(R"({"id":)") + QByteArray::number(i)
            + QByteArrayLiteral(R"(,"text":"row, \"quoted\" ] [ } { \\","tags":[[],{"k":"],"}],"n":null})");
    }
    return text + ']';
}

// A list holding a list holding ... `depth` levels deep.
QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// The object read in parts is the object parseObject reads, whatever the shape around the long
// list; and what parseObject refuses is refused too.
TEST(JsonTextTest, AnObjectReadInPartsIsTheObjectReadWhole)
{
    const QByteArray list = longListText();
    ASSERT_GT(list.size(), 512 * 1024);
    const QList<QByteArray> readable = {
        "{\"items\":" + list + "}",
        " \n{ \"items\" : " + list + " , \"next\" : [1, 2], \"total\": 9000 }\t",
        "{\"first\":{\"items\":[1]},\"items\":" + list + ",\"last\":\"]}\"}",
        "{\"it\\u0065ms\":" + list + "}",                              // a key written with an escape
        "{\"items\":" + list + ",\"items\":[1]}",                       // a key given twice
        "{\"items\":" + list + ",\"it\\u0065ms\":{}}",                  // twice, in two spellings
        "{\"a\":" + longListText(6000) + ",\"b\":" + list + "}",       // two long lists
        "\xEF\xBB\xBF{\"items\":" + list + "}",                          // a byte order mark
        // Runs of backslashes before quotes: odd ones escape the quote, even ones do not.
        "{\"items\":" + list + R"(,"a\\":[1],"b":["x\\\"],\\\\","\\\\\\\"]"]})",
        "{\"k\\\"],\":1,\"items\":" + list.chopped(1) + R"(,"\\\\\\",{"s":"\"}"}])" + "}",
        "{\"items\":" + list.chopped(1) + ',' + nested(1022) + "]}",  // nested as deep as may be
    };
    for (const QByteArray &text : readable) {
        const std::optional<QJsonObject> whole = parseObject(text);
        ASSERT_TRUE(whole.has_value()) << text.left(40).constData();
        for (int parts : {2, 4, 8}) {
            const std::optional<QJsonObject> inParts = parseObjectInParts(text, parts);
            ASSERT_TRUE(inParts.has_value()) << text.left(40).constData() << " in " << parts;
            EXPECT_EQ(*inParts, *whole) << text.left(40).constData() << " in " << parts;
        }
    }
    const QList<QByteArray> unreadable = {
        "{\"items\":" + list,                          // cut short
        "{\"items\":" + list + "} x",                  // text after the object
        "{\"items\":" + list.chopped(1) + "}",         // the list not closed
        "{\"items\":" + list.chopped(1) + ",]}",      // an empty element
        "{\"items\":" + list + ",}",                   // an empty member
        "{\"items\" " + list + "}",                    // no colon
        list,                                          // a list, not an object
        "{\"items\":" + list + "]",                    // closed by the wrong bracket
        // An element nested as deep as a list on its own may be, one level too deep in the object.
        "{\"items\":" + list.chopped(1) + ',' + nested(1023) + "]}",
    };
    for (const QByteArray &text : unreadable) {
        ASSERT_FALSE(parseObject(text).has_value()) << text.left(40).constData();
        EXPECT_FALSE(parseObjectInParts(text, 4).has_value()) << text.left(40).constData();
    }
}

} // namespace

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

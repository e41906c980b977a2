/*
 * Feeds series of JSON states to a StateWriter and compares each result with compactJson of the
 * same state, so a writer that carries stale text from one write to the next is caught. The states
 * come from a hand-written table, a seeded run of random edits, and one object edited in place
 * between writes.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include "app/services/security/state_writer.h"
#include "app/utils/json_text.h"

namespace nestova::test {
namespace {

// Quotes, backslashes, a newline, accents and an emoji make each repeat need both JSON escapes and
// multi-byte UTF-8. Seeds of equal length give texts of equal length.
QString longText(const QString &seed, int times = 20)
{
    return (QStringLiteral("{\"id\":\"%1\",\"text\":\"café — \\\"quoted\\\" 👍\"}\n").arg(seed)).repeated(times);
}

// Each text the writer gives is the compact JSON of its state, whatever it wrote before.
void expectWrites(StateWriter &writer, const QList<QJsonObject> &states, const char *name)
{
    for (qsizetype i = 0; i < states.size(); ++i) {
        const QByteArray text = writer.write(states.at(i));
        EXPECT_EQ(text, compactJson(states.at(i))) << name << ", state " << i;
        // Parsing back shows that the text also restores the state, which equality with
        // compactJson alone would not.
        EXPECT_EQ(QJsonDocument::fromJson(text).object(), states.at(i)) << name << ", state " << i;
    }
}

TEST(StateWriterTest, GivesTheCompactJsonOfEachStateWhateverChanged)
{
    const QString a = longText(QStringLiteral("a"));
    const QString b = longText(QStringLiteral("b"));
    // Swaps the final quote, brace and newline for x, quote and brace, so the length stays the
    // same and the difference lies in the last three characters.
    const QString aEdited = a.left(a.size() - 3) + QStringLiteral("x\"}");
    const QString shortText = QStringLiteral("s").repeated(StateWriter::kReusedLength - 1);
    // A high surrogate without its partner has no valid UTF-8 form, yet the written text must
    // still parse back to the same string.
    const QString lone = QString(QChar(0xd800)) + longText(QStringLiteral("lone"));
    auto record = [](const QJsonObject &values) {
        return QJsonObject{{QStringLiteral("chat.storage-mode.v1"), QStringLiteral("server-20261101")},
                           {QStringLiteral("chat.cache.server.v1"),
                            QJsonObject{{QStringLiteral("owner"), QStringLiteral("u")},
                                        {QStringLiteral("values"), values},
                                        {QStringLiteral("media"), QJsonObject()}}}};
    };
    struct Case {
        const char *name;
        QList<QJsonObject> states;
    };
    const std::vector<Case> cases = {
        {"one long value edited, then back", {record({{"m/1", a}, {"m/2", b}}), record({{"m/1", aEdited}, {"m/2", b}}),
                                              record({{"m/1", a}, {"m/2", b}})}},
        {"a key added in front and removed",
         {record({{"m/1", a}, {"m/2", b}}), record({{"m/0", b}, {"m/1", a}, {"m/2", b}}), record({{"m/2", b}})}},
        {"the same text under another key", {record({{"m/1", a}}), record({{"m/2", a}}), record({{"m/1", a}, {"m/2", a}})}},
        {"a long value becomes an object, a number, a short text",
         {record({{"m/1", a}}), record({{"m/1", QJsonObject{{"x", a}}}}), record({{"m/1", 7}}),
          record({{"m/1", shortText}}), record({{"m/1", a}})}},
        {"the same state again", {record({{"m/1", a}, {"m/2", lone}}), record({{"m/1", a}, {"m/2", lone}})}},
        // A naive path of joined keys reads "xy" for both places.
        {"paths that joined keys would confuse",
         {QJsonObject{{"x", QJsonObject{{"y", a}}}, {"xy", b}}, QJsonObject{{"x", QJsonObject{{"y", a}}}, {"xy", b}},
          QJsonObject{{"x", QJsonObject{{"y", b}}}, {"xy", a}}}},
        {"long texts inside lists", {QJsonObject{{"l", QJsonArray{a, b}}}, QJsonObject{{"l", QJsonArray{b, a}}}}},
        {"empty states", {QJsonObject(), record({}), QJsonObject()}},
    };
    for (const auto &c : cases) {
        // A fresh writer for each case, so text kept from an earlier case cannot affect this one.
        StateWriter writer;
        expectWrites(writer, c.states, c.name);
    }
}

TEST(StateWriterTest, ASeriesOfRandomEditsKeepsEveryTextExact)
{
    // The fixed seed repeats the same edits on each run, so a failing state number can be
    // reproduced.
    QRandomGenerator random(20261101);
    QList<QString> texts;
    for (int i = 0; i < 6; ++i)
        texts << longText(QString::number(i), 5 + i * 7);
    texts << QStringLiteral("short") << QString(QChar(0xdc00)) + longText(QStringLiteral("low"));
    QJsonObject values;
    QList<QJsonObject> states;
    for (int step = 0; step < 200; ++step) {
        const QString key = QStringLiteral("messages/%1").arg(random.bounded(12));
        switch (random.bounded(4)) {
        case 0:
            values.remove(key);
            break;
        case 1:
            values.insert(key, QJsonObject{{QStringLiteral("inner"), texts.at(random.bounded(texts.size()))}});
            break;
        // Draws 2 and 3 both land here, so about half the steps store a plain text and a quarter
        // store one inside an object.
        default:
            values.insert(key, texts.at(random.bounded(texts.size())));
        }
        // The step number makes each state differ from the last even when the edit changed
        // nothing, such as removing an absent key.
        states << QJsonObject{{QStringLiteral("values"), values}, {QStringLiteral("step"), step}};
    }
    StateWriter writer;
    expectWrites(writer, states, "random edits");
}

// The vault changes the state it wrote in place, as the one holder of it: the writer must not
// read the previous strings out of the state itself.
TEST(StateWriterTest, AStateChangedInPlaceAfterItsWriteIsWrittenAsItNowIs)
{
    const QString a = longText(QStringLiteral("a"));
    // Same length and the same text around the change: only a comparison of the whole text sees it.
    const QString aEdited = QString(a).replace(a.indexOf(QStringLiteral("quoted"), a.size() / 2), 1, QLatin1Char('#'));
    QJsonObject values{{QStringLiteral("m/1"), a}, {QStringLiteral("m/2"), a}};
    QJsonObject state{{QStringLiteral("values"), values}};
    // Drops the second reference to the object, so that state is its one holder and Qt need not
    // copy it on the next change.
    values = QJsonObject();
    StateWriter writer;
    ASSERT_EQ(writer.write(state), compactJson(state));
    // After these edits m/1 and m/2 hold aEdited and a, then aEdited twice, then a and aEdited.
    // The last edit brings back the text m/1 had at first.
    const QList<std::pair<QString, QString>> edits = {
        {QStringLiteral("m/1"), aEdited}, {QStringLiteral("m/2"), aEdited}, {QStringLiteral("m/1"), a}};
    for (const auto &[key, text] : edits) {
        QJsonObject inner = state.take(QStringLiteral("values")).toObject();
        inner.insert(key, text);
        state.insert(QStringLiteral("values"), inner);
        inner = QJsonObject();
        EXPECT_EQ(writer.write(state), compactJson(state)) << key.toStdString();
    }
    // Compares with a spelled-out result, because using state on both sides could not show that
    // the edits took hold.
    EXPECT_EQ(QJsonDocument::fromJson(writer.write(state)).object().value(QStringLiteral("values")).toObject(),
              (QJsonObject{{QStringLiteral("m/1"), a}, {QStringLiteral("m/2"), aEdited}}));
}

} // namespace
} // namespace nestova::test

/*
 * Turns cached JSON text into lists and maps and back, and reads and extends the tombstone lists
 * that name erased items. Damaged text is met in two ways: the whole-list and map decoders throw
 * FormatException, while the parts and tail decoders return nothing and leave the next step to
 * their caller. The functions keep no state between calls; the tombstone ones work on the map
 * passed in, and only addTo changes it. Ids pass through idText before they are compared, so a
 * numeric id and its text form match.
 */
#include "app/services/data/cache_records.h"

#include <QJsonDocument>
#include <QThread>
#include <algorithm>
#include <cmath>

#include "app/utils/failures.h"
#include "app/utils/json_text.h"

namespace nestova::cache_records {

QString idText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Below 9.0e15 a double holds whole numbers exactly and fits a qint64, so 42.0 becomes
        // "42". Larger or fractional numbers take the 17-digit form, which is enough to tell any
        // two doubles apart.
        if (std::floor(number) == number && std::abs(number) < 9.0e15)
            return QString::number(qint64(number));
        return QString::number(number, 'g', 17);
    }
    return QString();
}

QString jsonText(const QJsonArray &list)
{
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

QString jsonText(const QJsonObject &map)
{
    return QString::fromUtf8(QJsonDocument(map).toJson(QJsonDocument::Compact));
}

namespace {

// Lists from this size on are parsed in parts: below it, starting the threads costs more than the
// parse they share.
constexpr qsizetype kPartsFromBytes = 512 * 1024;

} // namespace

std::optional<QJsonArray> decodeListInParts(const QByteArray &utf8, int parts)
{
    return parseArrayInParts(utf8, parts);
}

// Walks back from the closing bracket and counts the commas that lie directly in the outer array.
// With the text [1,[2,3],4] and a count of 2, the comma before 4 is the first, the one inside
// [2,3] is passed over at depth 1, and the comma after 1 is the second, so the elements are [2,3]
// and 4 and `all` is false.
std::optional<ListTail> decodeListTailFromEnd(QStringView text, qsizetype count)
{
    if (count < 1)
        return std::nullopt;
    const auto blank = [](QChar c) {
        return c == u' ' || c == u'\n' || c == u'\r' || c == u'\t';
    };
    qsizetype close = text.size() - 1;
    while (close >= 0 && blank(text[close]))
        --close;
    if (close < 0 || text[close] != u']')
        return std::nullopt;
    // Backwards, a quote outside a string ends one; inside, a quote preceded by an even number of
    // backslashes starts it (an odd number escapes the quote).
    int depth = 0;
    bool inString = false;
    qsizetype seen = 0;
    for (qsizetype i = close - 1; i >= 0; --i) {
        const QChar c = text[i];
        if (inString) {
            if (c != u'"')
                continue;
            // One backslash before the quote leaves the scan inside the string; two are an escaped
            // backslash, so the quote is the string's start. Brackets and commas within strings
            // therefore never reach the depth count.
            qsizetype slashes = 0;
            while (i - 1 - slashes >= 0 && text[i - 1 - slashes] == u'\\')
                ++slashes;
            if (slashes % 2 == 0)
                inString = false;
            continue;
        }
        switch (c.unicode()) {
        case u'"':
            inString = true;
            break;
        case u']':
        case u'}':
            ++depth;
            break;
        case u'[':
        case u'{':
            // A nested opening bracket brings the depth back towards 0; only one without a closing
            // partner behind it takes it below, and the whole text is then parsed.
            if (--depth < 0) {
                // The array's opening bracket: it holds no more than `count` elements.
                std::optional<QJsonArray> whole = parseArray(text.toUtf8());
                if (!whole)
                    return std::nullopt;
                return ListTail{*whole, true};
            }
            break;
        case u',':
            // `seen` grows only at depth 0, because the second test is not evaluated otherwise.
            if (depth == 0 && ++seen == count) {
                const QStringView slice = text.sliced(i + 1, close - i - 1);
                // A comma with nothing after it, as in [1,] with a count of 1, is damage; without
                // this test the slice would parse as a valid empty list.
                if (slice.trimmed().isEmpty())
                    return std::nullopt;
                QByteArray utf8;
                // A UTF-16 unit takes at most three bytes in UTF-8, and the two extra bytes are
                // the brackets, so the buffer does not grow while it is filled.
                utf8.reserve(slice.size() * 3 + 2);
                utf8 += '[';
                utf8 += slice.toUtf8();
                utf8 += ']';
                std::optional<QJsonArray> tail = parseArray(utf8);
                if (!tail)
                    return std::nullopt;
                return ListTail{*tail, false};
            }
            break;
        default:
            break;
        }
    }
    // The start of the text was reached without an opening bracket or enough commas, as with 1,2]
    // and a count of 5.
    return std::nullopt;
}

QJsonArray decodeList(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() >= kPartsFromBytes) {
        // At least one part and at most four, whatever number of threads the machine reports.
        const int parts = std::clamp(QThread::idealThreadCount(), 1, 4);
        if (std::optional<QJsonArray> list = decodeListInParts(utf8, parts))
            return *list;
        // Unreadable in parts: the whole parse below says why.
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        throw FormatException(QStringLiteral("A cached list is damaged"));
    return doc.array();
}

QJsonObject decodeObject(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw FormatException(QStringLiteral("A cached record is damaged"));
    return doc.object();
}

// Scans the list from the start on each call, which suits a single lookup. A missing list or one
// that is not an array holds nothing.
bool listHolds(const QJsonObject &tombstones, const QString &list, const QString &text)
{
    const QJsonValue entries = tombstones.value(list);
    if (!entries.isArray())
        return false;
    const QJsonArray array = entries.toArray();
    for (const auto &entry : array) {
        if (entry.isString() && entry.toString() == text)
            return true;
    }
    return false;
}

QSet<QString> listSet(const QJsonObject &tombstones, const QString &list)
{
    QSet<QString> set;
    const QJsonArray entries = tombstones.value(list).toArray();
    for (const auto &entry : entries) {
        if (entry.isString())
            set.insert(entry.toString());
    }
    return set;
}

// Rewrites the list without its duplicates even when nothing is added: adding "b" to ["a","b","a"]
// stores ["a","b"] and returns false. A missing list is created.
bool addTo(QJsonObject &tombstones, const QString &list, const QString &text)
{
    QJsonArray entries = tombstones.value(list).toArray();
    // Distinct elements in order of first appearance.
    QJsonArray distinct;
    QSet<QString> seen;
    for (const auto &entry : entries) {
        const QString value = entry.toString();
        if (!seen.contains(value)) {
            seen.insert(value);
            distinct.append(value);
        }
    }
    const bool added = !seen.contains(text);
    if (added)
        distinct.append(text);
    tombstones.insert(list, distinct);
    return added;
}

QString replyTarget(const QJsonObject &message)
{
    const QString direct = idText(message.value(QStringLiteral("replyToId")));
    if (!direct.isEmpty())
        return direct;
    // A missing or non-map "replyTo" reads as an empty map, so the result is then the empty text.
    return idText(message.value(QStringLiteral("replyTo")).toObject().value(QStringLiteral("id")));
}

QJsonObject markErasedReply(const QJsonObject &message, const QJsonObject &tombstones, const QString &list,
                            const QString &chatId)
{
    QJsonObject copy = message;
    const QString target = replyTarget(message);
    // An empty target is ruled out first, so a message that replies to nothing is not looked up as
    // the chat id with a bare slash. On a hit the whole "replyTo" map is replaced, which also
    // removes any quoted content it carried.
    if (!target.isEmpty() && listHolds(tombstones, list, chatId + QLatin1Char('/') + target))
        copy.insert(QStringLiteral("replyTo"), QJsonObject{{QStringLiteral("id"), target}, {QStringLiteral("deleted"), true}});
    return copy;
}

} // namespace nestova::cache_records

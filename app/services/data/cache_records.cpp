#include "app/services/data/cache_records.h"

#include <QJsonDocument>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <future>
#include <vector>

#include "app/utils/failures.h"

namespace nestova::cache_records {

QString idText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double number = value.toDouble();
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

// The offsets of the commas between the top-level elements of an array text, or nothing when the
// text does not open an array or does not close every bracket and string it opens.
std::optional<std::vector<qsizetype>> topLevelCommas(const QByteArray &utf8)
{
    std::vector<qsizetype> commas;
    const char *data = utf8.constData();
    const qsizetype size = utf8.size();
    qsizetype i = 0;
    while (i < size && (data[i] == ' ' || data[i] == '\n' || data[i] == '\r' || data[i] == '\t'))
        ++i;
    if (i == size || data[i] != '[')
        return std::nullopt;
    int depth = 0;
    bool inString = false;
    bool closed = false; // the array closed: only white space may follow
    for (; i < size; ++i) {
        const char c = data[i];
        if (closed) {
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
                return std::nullopt;
            continue;
        }
        if (inString) {
            if (c == '\\')
                ++i; // the escaped character, whatever it is
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            ++depth;
            break;
        case ']':
        case '}':
            if (--depth < 0)
                return std::nullopt;
            closed = depth == 0;
            break;
        case ',':
            if (depth == 1)
                commas.push_back(i);
            break;
        default:
            break;
        }
    }
    if (depth != 0 || inString)
        return std::nullopt;
    return commas;
}

std::optional<QJsonArray> parseArray(const QByteArray &utf8)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    return doc.array();
}

} // namespace

std::optional<QJsonArray> decodeListInParts(const QByteArray &utf8, int parts)
{
    const std::optional<std::vector<qsizetype>> commas = topLevelCommas(utf8);
    if (!commas)
        return std::nullopt;
    if (parts < 2 || commas->empty())
        return parseArray(utf8);
    // Each part ends at the comma nearest after its share of the text.
    const qsizetype open = utf8.indexOf('[');
    const qsizetype close = utf8.lastIndexOf(']');
    std::vector<qsizetype> cuts;
    for (int p = 1; p < parts; ++p) {
        const qsizetype target = open + (close - open) * p / parts;
        const auto at = std::lower_bound(commas->begin(), commas->end(), target);
        if (at != commas->end() && (cuts.empty() || *at > cuts.back()))
            cuts.push_back(*at);
    }
    // Every part holds at least one element: an empty one beside a cut ("[1,,2]", "[1,]") would
    // otherwise read as a whole array.
    std::vector<QByteArray> texts;
    qsizetype start = open + 1;
    cuts.push_back(close);
    for (const qsizetype cut : cuts) {
        const QByteArray slice = utf8.mid(start, cut - start);
        if (slice.trimmed().isEmpty())
            return std::nullopt;
        texts.push_back('[' + slice + ']');
        start = cut + 1;
    }
    std::vector<std::future<std::optional<QJsonArray>>> running;
    for (size_t t = 1; t < texts.size(); ++t)
        running.push_back(std::async(std::launch::async, [&texts, t] { return parseArray(texts[t]); }));
    std::optional<QJsonArray> out = parseArray(texts.front());
    bool whole = out.has_value();
    for (auto &part : running) {
        const std::optional<QJsonArray> array = part.get();
        if (!array || !whole) {
            whole = false;
            continue;
        }
        for (const QJsonValue &value : *array)
            out->append(value);
    }
    if (!whole)
        return std::nullopt;
    return out;
}

std::optional<ListTail> decodeListTail(const QByteArray &utf8, qsizetype count)
{
    const std::optional<std::vector<qsizetype>> commas = topLevelCommas(utf8);
    if (!commas || count < 1)
        return std::nullopt;
    if (qsizetype(commas->size()) < count) {
        std::optional<QJsonArray> whole = parseArray(utf8);
        if (!whole)
            return std::nullopt;
        return ListTail{*whole, true};
    }
    const qsizetype cut = (*commas)[commas->size() - size_t(count)];
    const qsizetype close = utf8.lastIndexOf(']');
    const QByteArray slice = utf8.mid(cut + 1, close - cut - 1);
    if (slice.trimmed().isEmpty())
        return std::nullopt;
    std::optional<QJsonArray> tail = parseArray('[' + slice + ']');
    if (!tail)
        return std::nullopt;
    return ListTail{*tail, false};
}

QJsonArray decodeList(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() >= kPartsFromBytes) {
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
    return idText(message.value(QStringLiteral("replyTo")).toObject().value(QStringLiteral("id")));
}

QJsonObject markErasedReply(const QJsonObject &message, const QJsonObject &tombstones, const QString &list,
                            const QString &chatId)
{
    QJsonObject copy = message;
    const QString target = replyTarget(message);
    if (!target.isEmpty() && listHolds(tombstones, list, chatId + QLatin1Char('/') + target))
        copy.insert(QStringLiteral("replyTo"), QJsonObject{{QStringLiteral("id"), target}, {QStringLiteral("deleted"), true}});
    return copy;
}

} // namespace nestova::cache_records

#include "app/utils/json_text.h"

#include <cstring>

#include <QJsonDocument>
#include <QJsonParseError>
#include <algorithm>
#include <future>
#include <vector>

namespace nestova {

namespace {

std::optional<QJsonDocument> parse(const QByteArray &text, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("%1 at offset %2").arg(parseError.errorString()).arg(parseError.offset);
        return std::nullopt;
    }
    return document;
}

// The deepest nesting of lists and objects that QJsonDocument reads. A list read in parts sits one
// level higher than in its object, so the splitter must refuse what the whole parse would.
constexpr int kJsonNestingLimit = 1024;

// Lists from this size on are parsed in parts: below it, starting the threads costs more than the
// parse they share. The splitter's fuzz target lowers it, so that small texts take that path.
#ifndef NESTOVA_JSON_PARTS_FROM_BYTES
#define NESTOVA_JSON_PARTS_FROM_BYTES (512 * 1024)
#endif
constexpr qsizetype kPartsFromBytes = NESTOVA_JSON_PARTS_FROM_BYTES;

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Where the string whose text starts at `from` closes: its first quote that an odd run of
// backslashes does not escape; -1 when it never closes. Long texts are skipped with memchr, not
// byte by byte.
qsizetype closingQuote(const char *data, qsizetype from, qsizetype size)
{
    qsizetype at = from;
    while (at < size) {
        const void *quote = std::memchr(data + at, '"', size_t(size - at));
        if (!quote)
            return -1;
        const qsizetype q = static_cast<const char *>(quote) - data;
        qsizetype slashes = 0;
        while (q - 1 - slashes >= from && data[q - 1 - slashes] == '\\')
            ++slashes;
        if (slashes % 2 == 0)
            return q;
        at = q + 1;
    }
    return -1;
}

} // namespace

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
            i = closingQuote(data, i, size);
            if (i < 0)
                return std::nullopt;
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

namespace {


// A member of an object text at its top level: the raw text of its key (quotes included) and,
// when its value is a list, where that list opens and closes and the commas between its
// elements (offsets in the object's text).
struct TopMember {
    QByteArray key;
    qsizetype open = -1;
    qsizetype close = -1;
    std::vector<qsizetype> commas;
};

// The members of an object text at its top level, or nothing when the text does not open an
// object or does not close every bracket and string it opens. Only the shape is read; the parse
// itself judges the rest.
std::optional<std::vector<TopMember>> topLevelMembers(const QByteArray &utf8)
{
    std::vector<TopMember> members;
    const char *data = utf8.constData();
    const qsizetype size = utf8.size();
    qsizetype i = 0;
    while (i < size && isJsonSpace(data[i]))
        ++i;
    if (i == size || data[i] != '{')
        return std::nullopt;
    int depth = 0;
    bool inString = false;
    bool closed = false;
    bool expectKey = false; // at the top level, the next string is a key
    bool expectValue = false; // at the top level, after a key's colon
    qsizetype stringStart = -1;
    for (; i < size; ++i) {
        const char c = data[i];
        if (closed) {
            if (!isJsonSpace(c))
                return std::nullopt;
            continue;
        }
        if (inString) {
            i = closingQuote(data, i, size);
            if (i < 0)
                return std::nullopt;
            inString = false;
            if (stringStart >= 0) {
                TopMember member;
                member.key = utf8.mid(stringStart, i + 1 - stringStart);
                members.push_back(std::move(member));
                stringStart = -1;
            }
            continue;
        }
        if (isJsonSpace(c))
            continue;
        const bool valueHere = expectValue;
        expectValue = false;
        switch (c) {
        case '"':
            inString = true;
            if (depth == 1 && expectKey)
                stringStart = i;
            expectKey = false;
            break;
        case '[':
        case '{':
            if (depth == 1 && valueHere && c == '[' && !members.empty())
                members.back().open = i;
            if (++depth > kJsonNestingLimit)
                return std::nullopt;
            expectKey = depth == 1;
            break;
        case ']':
        case '}':
            if (--depth < 0)
                return std::nullopt;
            if (depth == 1 && c == ']' && !members.empty() && members.back().open >= 0 && members.back().close < 0)
                members.back().close = i;
            closed = depth == 0;
            break;
        case ':':
            expectValue = depth == 1;
            break;
        case ',':
            expectKey = depth == 1;
            // Between the elements of a member's list: found here, so that the list need not be
            // read a second time to be cut into parts.
            if (depth == 2 && !members.empty() && members.back().open >= 0 && members.back().close < 0)
                members.back().commas.push_back(i);
            break;
        default:
            break;
        }
    }
    if (depth != 0 || inString)
        return std::nullopt;
    return members;
}

// The text of a key as read (escapes resolved).
std::optional<QString> keyText(const QByteArray &raw)
{
    const std::optional<QJsonArray> wrapped = parseArray('[' + raw + ']');
    if (!wrapped || wrapped->size() != 1 || !wrapped->at(0).isString())
        return std::nullopt;
    return wrapped->at(0).toString();
}

// The list text `utf8`, whose top-level commas are `commas`, parsed in up to `parts` runs of whole
// elements side by side.
std::optional<QJsonArray> arrayInParts(const QByteArray &utf8, const std::vector<qsizetype> &commas, int parts)
{
    if (parts < 2 || commas.empty())
        return parseArray(utf8);
    // Each part ends at the comma nearest after its share of the text.
    const qsizetype open = utf8.indexOf('[');
    const qsizetype close = utf8.lastIndexOf(']');
    std::vector<qsizetype> cuts;
    for (int p = 1; p < parts; ++p) {
        const qsizetype target = open + (close - open) * p / parts;
        const auto at = std::lower_bound(commas.begin(), commas.end(), target);
        if (at != commas.end() && (cuts.empty() || *at > cuts.back()))
            cuts.push_back(*at);
    }
    // Every part holds at least one element: an empty one beside a cut ("[1,,2]", "[1,]") would
    // otherwise read as a whole array.
    std::vector<QByteArray> texts;
    qsizetype start = open + 1;
    cuts.push_back(close);
    const char *data = utf8.constData();
    for (const qsizetype cut : cuts) {
        if (std::all_of(data + start, data + cut, isJsonSpace))
            return std::nullopt;
        // Each part is copied once, into its own list text.
        QByteArray text;
        text.reserve(cut - start + 2);
        text.append('[').append(data + start, cut - start).append(']');
        texts.push_back(std::move(text));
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

std::optional<QJsonObject> objectInParts(const QByteArray &utf8, int parts)
{
    const std::optional<std::vector<TopMember>> members = topLevelMembers(utf8);
    if (!members)
        return std::nullopt;
    const TopMember *longest = nullptr;
    for (const TopMember &member : *members)
        if (member.open >= 0 && member.close > member.open
            && (!longest || member.close - member.open > longest->close - longest->open))
            longest = &member;
    if (!longest || longest->close - longest->open < kPartsFromBytes)
        return std::nullopt;
    // The list goes in by its key: a key the object repeats (in any spelling) would make that
    // ambiguous.
    const std::optional<QString> key = keyText(longest->key);
    if (!key)
        return std::nullopt;
    for (const TopMember &member : *members)
        if (&member != longest && keyText(member.key) == key)
            return std::nullopt;
    // The object with the list left empty, and the list on its own.
    const QByteArray rest = utf8.left(longest->open) + "[]" + utf8.mid(longest->close + 1);
    std::optional<QJsonObject> object = parseObject(rest);
    if (!object || object->value(*key) != QJsonArray())
        return std::nullopt;
    // The list is read where it lies in the text (the parts copy what they parse).
    std::vector<qsizetype> commas = longest->commas;
    for (qsizetype &comma : commas)
        comma -= longest->open;
    std::optional<QJsonArray> list = arrayInParts(
        QByteArray::fromRawData(utf8.constData() + longest->open, longest->close + 1 - longest->open), commas, parts);
    if (!list)
        return std::nullopt;
    object->insert(*key, *list);
    return object;
}

char hexDigit(unsigned value)
{
    return char(value < 10 ? '0' + value : 'a' + value - 10);
}

} // namespace

// UTF-8, with the escapes QJsonDocument writes (a lone surrogate, which UTF-8 cannot carry, as a
// \u escape).
void appendJsonString(QByteArray &out, QStringView text)
{
    out.append('"');
    appendJsonStringContent(out, text);
    out.append('"');
}

void appendJsonStringContent(QByteArray &out, QStringView text)
{
    const qsizetype start = out.size();
    // At most 6 bytes per UTF-16 unit (an escape), and room for the closing quote.
    const qsizetype most = start + text.size() * 6 + 1;
    if (out.capacity() < most)
        out.reserve(qMax(most, out.capacity() * 2));
    out.resize(most);
    char *cursor = out.data() + start;
    const char16_t *from = text.utf16();
    const char16_t *const end = from + text.size();
    while (from != end) {
        const char16_t u = *from++;
        if (u < 0x80) {
            if (u >= 0x20 && u != '"' && u != '\\') {
                *cursor++ = char(u);
                continue;
            }
            *cursor++ = '\\';
            switch (u) {
            case '"': *cursor++ = '"'; break;
            case '\\': *cursor++ = '\\'; break;
            case '\b': *cursor++ = 'b'; break;
            case '\f': *cursor++ = 'f'; break;
            case '\n': *cursor++ = 'n'; break;
            case '\r': *cursor++ = 'r'; break;
            case '\t': *cursor++ = 't'; break;
            default:
                *cursor++ = 'u';
                *cursor++ = '0';
                *cursor++ = '0';
                *cursor++ = hexDigit(u >> 4);
                *cursor++ = hexDigit(u & 0xf);
            }
        } else if (u < 0x800) {
            *cursor++ = char(0xc0 | (u >> 6));
            *cursor++ = char(0x80 | (u & 0x3f));
        } else if (!QChar::isSurrogate(u)) {
            *cursor++ = char(0xe0 | (u >> 12));
            *cursor++ = char(0x80 | ((u >> 6) & 0x3f));
            *cursor++ = char(0x80 | (u & 0x3f));
        } else if (QChar::isHighSurrogate(u) && from != end && QChar::isLowSurrogate(*from)) {
            const char32_t point = QChar::surrogateToUcs4(u, *from++);
            *cursor++ = char(0xf0 | (point >> 18));
            *cursor++ = char(0x80 | ((point >> 12) & 0x3f));
            *cursor++ = char(0x80 | ((point >> 6) & 0x3f));
            *cursor++ = char(0x80 | (point & 0x3f));
        } else {
            *cursor++ = '\\';
            *cursor++ = 'u';
            *cursor++ = hexDigit((u >> 12) & 0xf);
            *cursor++ = hexDigit((u >> 8) & 0xf);
            *cursor++ = hexDigit((u >> 4) & 0xf);
            *cursor++ = hexDigit(u & 0xf);
        }
    }
    out.resize(cursor - out.constData());
}

std::optional<QJsonObject> parseObject(const QByteArray &text, QString *error)
{
    const std::optional<QJsonDocument> document = parse(text, error);
    if (!document)
        return std::nullopt;
    if (!document->isObject()) {
        if (error)
            *error = QStringLiteral("not an object");
        return std::nullopt;
    }
    return document->object();
}

std::optional<QJsonArray> parseArray(const QByteArray &text, QString *error)
{
    const std::optional<QJsonDocument> document = parse(text, error);
    if (!document)
        return std::nullopt;
    if (!document->isArray()) {
        if (error)
            *error = QStringLiteral("not a list");
        return std::nullopt;
    }
    return document->array();
}

std::optional<QJsonArray> parseArrayInParts(const QByteArray &utf8, int parts)
{
    const std::optional<std::vector<qsizetype>> commas = topLevelCommas(utf8);
    if (!commas)
        return std::nullopt;
    return arrayInParts(utf8, *commas, parts);
}

std::optional<QJsonObject> parseObjectInParts(const QByteArray &utf8, int parts)
{
    if (parts >= 2 && utf8.size() >= kPartsFromBytes) {
        if (std::optional<QJsonObject> object = objectInParts(utf8, parts))
            return object;
        // Not readable that way (no long list, or a damaged text): the whole parse decides.
    }
    return parseObject(utf8);
}

QByteArray compactJson(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // QJsonDocument writes only objects and lists: wrap the value and unwrap its text.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

QString compactJsonText(const QJsonValue &value)
{
    return QString::fromUtf8(compactJson(value));
}

void appendCompactJson(QByteArray &out, const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        appendJsonString(out, value.toString());
        return;
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        out.append('{');
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (it != object.constBegin())
                out.append(',');
            appendJsonString(out, it.key());
            out.append(':');
            appendCompactJson(out, it.value());
        }
        out.append('}');
        return;
    }
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        out.append('[');
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (i > 0)
                out.append(',');
            appendCompactJson(out, array.at(i));
        }
        out.append(']');
        return;
    }
    default:
        // Numbers, booleans and null are short: QJsonDocument's own text for them.
        out.append(compactJson(value));
    }
}

QString toBase64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

std::optional<QByteArray> fromBase64(const QString &text)
{
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(*decoded);
}

} // namespace nestova

#include "app/services/security/state_writer.h"

#include <QChar>
#include <algorithm>
#include <cstring>
#include <utility>

#include "app/utils/json_text.h"

namespace nestova {

namespace {

// The path of a member: each key with its length in front, so that no two paths of different
// keys can read the same.
QString memberPath(const QString &parent, const QString &key)
{
    return parent + QString::number(key.size()) + QLatin1Char(':') + key;
}

// Compared a block at a time first: the strings are long and mostly the same.
constexpr qsizetype kBlock = 64;

qsizetype commonPrefix(QStringView a, QStringView b)
{
    const qsizetype most = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i + kBlock <= most && std::memcmp(a.data() + i, b.data() + i, kBlock * sizeof(QChar)) == 0)
        i += kBlock;
    while (i < most && a[i] == b[i])
        ++i;
    return i;
}

// At most `most` units.
qsizetype commonSuffix(QStringView a, QStringView b, qsizetype most)
{
    const QChar *aEnd = a.data() + a.size();
    const QChar *bEnd = b.data() + b.size();
    qsizetype i = 0;
    while (i + kBlock <= most &&
           std::memcmp(aEnd - i - kBlock, bEnd - i - kBlock, kBlock * sizeof(QChar)) == 0)
        i += kBlock;
    while (i < most && aEnd[-i - 1] == bEnd[-i - 1])
        ++i;
    return i;
}

// A place where `text` can be cut without parting a surrogate pair.
bool canCut(QStringView text, qsizetype at)
{
    return at == 0 || at == text.size() || !text[at - 1].isHighSurrogate();
}

} // namespace

const QByteArray &StateWriter::write(const QJsonObject &state)
{
    m_text.resize(0);
    m_spans.clear();
    writeObject(state, QString());
    std::swap(m_text, m_previousText);
    std::swap(m_spans, m_previousSpans);
    return m_previousText;
}

void StateWriter::writeObject(const QJsonObject &object, const QString &path)
{
    m_text.append('{');
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (it != object.constBegin())
            m_text.append(',');
        const QString key = it.key();
        appendJsonString(m_text, key);
        m_text.append(':');
        writeValue(it.value(), memberPath(path, key));
    }
    m_text.append('}');
}

void StateWriter::writeValue(const QJsonValue &value, const QString &path)
{
    if (value.isObject())
        writeObject(value.toObject(), path);
    else if (value.isString())
        writeString(value.toString(), path);
    else
        appendCompactJson(m_text, value);
}

void StateWriter::writeString(QString text, const QString &path)
{
    if (text.size() < kReusedLength) {
        appendJsonString(m_text, text);
        return;
    }
    const qsizetype start = m_text.size();
    const auto found = m_previousSpans.constFind(path);
    if (found == m_previousSpans.constEnd()) {
        QList<Mark> marks{{0, 1}};
        m_text.append('"');
        escape(text, 0, text.size(), start, marks);
        marks.append({text.size(), m_text.size() - start});
        m_text.append('"');
        m_spans.insert(path, Span{std::move(text), start, m_text.size() - start, std::move(marks)});
        return;
    }

    const Span &old = *found;
    const char *oldJson = m_previousText.constData() + old.at;
    const QStringView before(old.text);
    const QStringView after(text);
    const qsizetype prefix = commonPrefix(before, after);
    if (prefix == before.size() && prefix == after.size()) {
        m_text.append(oldJson, old.size);
        m_spans.insert(path, Span{std::move(text), start, old.size, old.marks});
        return;
    }
    const qsizetype suffix = commonSuffix(before, after, std::min(before.size(), after.size()) - prefix);
    const qsizetype shift = after.size() - before.size();
    // The JSON is copied up to the last mark within the common start, escaped from there to the
    // first mark within the common end (one that is a place to cut in the new string too), and
    // copied from that mark on. The last mark, at the string's end, always qualifies.
    const QList<Mark> &marks = old.marks;
    const auto byUnit = [](const Mark &mark, qsizetype unit) { return mark.unit < unit; };
    qsizetype head = std::lower_bound(marks.begin(), marks.end(), prefix + 1, byUnit) - marks.begin() - 1;
    qsizetype tail = std::lower_bound(marks.begin(), marks.end(), before.size() - suffix, byUnit) - marks.begin();
    while (!canCut(after, marks.at(tail).unit + shift))
        ++tail;

    QList<Mark> kept(marks.begin(), marks.begin() + head + 1);
    m_text.append(oldJson, marks.at(head).byte);
    escape(after, marks.at(head).unit, marks.at(tail).unit + shift, start, kept);
    const qsizetype moved = m_text.size() - start - marks.at(tail).byte;
    for (qsizetype i = tail; i < marks.size(); ++i)
        kept.append({marks.at(i).unit + shift, marks.at(i).byte + moved});
    m_text.append(oldJson + marks.at(tail).byte, old.size - marks.at(tail).byte);
    m_spans.insert(path, Span{std::move(text), start, m_text.size() - start, std::move(kept)});
}

void StateWriter::escape(QStringView text, qsizetype from, qsizetype to, qsizetype start, QList<Mark> &marks)
{
    while (from < to) {
        qsizetype cut = std::min(from + kMarkSpacing, to);
        while (!canCut(text, cut))
            ++cut;
        appendJsonStringContent(m_text, text.sliced(from, cut - from));
        if (cut < to)
            marks.append({cut, m_text.size() - start});
        from = cut;
    }
}

} // namespace nestova

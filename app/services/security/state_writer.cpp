/*
 * Walks the state recursively and appends to one text buffer, noting where each long string lands.
 * After the walk the text and its notes trade places with the previous pair and become the source
 * the next write copies from.
 */
#include "app/services/security/state_writer.h"

#include <utility>

#include "app/utils/json_text.h"

namespace nestova {

namespace {

// The path of a member: each key with its length in front, so that no two paths of different
// keys can read the same.
QString memberPath(const QString &parent, const QString &key)
{
    // Under the parent "3:abc" the key "de" gives "3:abc2:de".
    return parent + QString::number(key.size()) + QLatin1Char(':') + key;
}

} // namespace

const QByteArray &StateWriter::write(const QJsonObject &state)
{
    m_text.resize(0);
    m_spans.clear();
    writeObject(state, QString());
    // Text and spans must change places together, because each span's offset points into the text
    // it was recorded with.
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
    if (value.isObject()) {
        writeObject(value.toObject(), path);
        return;
    }
    // Arrays take this branch too and are written whole, so strings inside them are never reused.
    if (!value.isString()) {
        appendCompactJson(m_text, value);
        return;
    }
    QString text = value.toString();
    const qsizetype at = m_text.size();
    const auto span = m_previousSpans.constFind(path);
    if (span != m_previousSpans.constEnd() && span->text == text)
        m_text.append(m_previousText.constData() + span->at, span->size);
    else
        appendJsonString(m_text, text);
    // The span covers the escaped form, so its size can exceed the string's length.
    if (text.size() >= kReusedLength)
        m_spans.insert(path, Span{std::move(text), at, m_text.size() - at});
}

} // namespace nestova

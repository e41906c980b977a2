#include "app/services/security/state_writer.h"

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

} // namespace

const QByteArray &StateWriter::write(const QJsonObject &state)
{
    m_text.resize(0);
    m_spans.clear();
    writeObject(state, QJsonValue(m_previous), QString());
    std::swap(m_text, m_previousText);
    std::swap(m_spans, m_previousSpans);
    m_previous = state;
    return m_previousText;
}

void StateWriter::writeObject(const QJsonObject &object, const QJsonValue &previous, const QString &path)
{
    const QJsonObject before = previous.toObject();
    m_text.append('{');
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (it != object.constBegin())
            m_text.append(',');
        const QString key = it.key();
        appendJsonString(m_text, key);
        m_text.append(':');
        writeValue(it.value(), before.value(key), memberPath(path, key));
    }
    m_text.append('}');
}

void StateWriter::writeValue(const QJsonValue &value, const QJsonValue &previous, const QString &path)
{
    if (value.isObject()) {
        writeObject(value.toObject(), previous, path);
        return;
    }
    if (!value.isString()) {
        appendCompactJson(m_text, value);
        return;
    }
    const QString text = value.toString();
    const qsizetype at = m_text.size();
    const auto span = m_previousSpans.constFind(path);
    if (span != m_previousSpans.constEnd() && previous.isString() && previous.toString() == text)
        m_text.append(m_previousText.constData() + span->at, span->size);
    else
        appendJsonString(m_text, text);
    if (text.size() >= kReusedLength)
        m_spans.insert(path, Span{at, m_text.size() - at});
}

} // namespace nestova

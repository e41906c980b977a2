#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace nestova {

// Writes a vault state as compact JSON (the same text as compactJson) into a buffer of its
// own that the next write fills again. A long string that the previously written state held at
// the same place, with the same text, is copied from the previous text instead of being escaped
// again: a state of a few MiB whose commits change one cached conversation at a time is then
// mostly copied. Used by one transaction at a time.
class StateWriter {
public:
    // Strings at least this long are kept for the next write.
    static constexpr qsizetype kReusedLength = 256;

    // The JSON of `state`, valid until the next write.
    const QByteArray &write(const QJsonObject &state);

private:
    struct Span {
        qsizetype at = 0;
        qsizetype size = 0;
    };
    // `previous` is what the previous state held at `path` (undefined when nothing).
    void writeValue(const QJsonValue &value, const QJsonValue &previous, const QString &path);
    void writeObject(const QJsonObject &object, const QJsonValue &previous, const QString &path);

    QJsonObject m_previous;
    QByteArray m_previousText;
    // Where the previous text holds each long string of the previous state, by its path.
    QHash<QString, Span> m_previousSpans;
    QByteArray m_text;
    QHash<QString, Span> m_spans;
};

} // namespace nestova

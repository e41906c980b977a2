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
// mostly copied. The writer keeps its own copies of those strings, never the state itself, so
// that the state's holder stays its only owner and can change it in place. Used by one
// transaction at a time.
class StateWriter {
public:
    // Strings at least this long are kept for the next write.
    static constexpr qsizetype kReusedLength = 256;

    // The JSON of `state`, valid until the next write.
    const QByteArray &write(const QJsonObject &state);

private:
    // A long string written at some path: the string and where the text holds it.
    struct Span {
        QString text;
        qsizetype at = 0;
        qsizetype size = 0;
    };
    void writeValue(const QJsonValue &value, const QString &path);
    void writeObject(const QJsonObject &object, const QString &path);

    QByteArray m_previousText;
    // The long strings of the previous state, by their paths.
    QHash<QString, Span> m_previousSpans;
    QByteArray m_text;
    QHash<QString, Span> m_spans;
};

} // namespace nestova

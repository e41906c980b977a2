#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

namespace nestova {

// Writes a vault state as compact JSON (the same text as compactJson) into a buffer of its
// own that the next write fills again. A long string that the previously written state held at
// the same place is not escaped again where it did not change: the text of its unchanged start
// and end is copied from the previous text, and only the stretch around the change is escaped.
// A state of a few MiB whose commits change one cached conversation or one queued task at a
// time, each inside a long string, is then mostly copied. The writer keeps its own copies of
// those strings, never the state itself, so that the state's holder stays its only owner and
// can change it in place. Used by one transaction at a time.
class StateWriter {
public:
    // Strings at least this long are kept for the next write.
    static constexpr qsizetype kReusedLength = 256;
    // How far apart (in UTF-16 units) the places are where a kept string's text can be cut: a
    // change is escaped again from the last such place before it to the first one after it.
    static constexpr qsizetype kMarkSpacing = 512;

    // The JSON of `state`, valid until the next write.
    const QByteArray &write(const QJsonObject &state);

private:
    // A place where a string's text can be cut: `unit` UTF-16 units into the string, `byte`
    // bytes into its JSON (the opening quote included). Never between the halves of a pair.
    struct Mark {
        qsizetype unit = 0;
        qsizetype byte = 0;
    };
    // A long string written at some path: the string, where the text holds its JSON, and the
    // marks of that JSON, from {0, 1} to {the string's size, the JSON's size less its quote}.
    struct Span {
        QString text;
        qsizetype at = 0;
        qsizetype size = 0;
        QList<Mark> marks;
    };
    void writeValue(const QJsonValue &value, const QString &path);
    void writeObject(const QJsonObject &object, const QString &path);
    void writeString(QString text, const QString &path);
    // Escapes text[from, to) into the text, adding its marks (from's excluded) to `marks`, which
    // count bytes from `start`.
    void escape(QStringView text, qsizetype from, qsizetype to, qsizetype start, QList<Mark> &marks);

    QByteArray m_previousText;
    // The long strings of the previous state, by their paths.
    QHash<QString, Span> m_previousSpans;
    QByteArray m_text;
    QHash<QString, Span> m_spans;
};

} // namespace nestova

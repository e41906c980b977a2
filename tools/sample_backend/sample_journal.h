#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace nestova::sample {

// The state of a sample backend kept across restarts, as a journal of what changed it: the
// random values its seeding drew, then every changing request (method, target, headers, body,
// time) and every delayed change in the order they happened, each with the random values it drew.
// A backend started on the same journal seeds itself with the same values and replays the entries
// in order, so it ends up where the last one stopped, every id, token and code the same. The file
// holds one JSON object per line and grows by one line per change.
class SampleJournal {
public:
    explicit SampleJournal(QString path);

    const QString &path() const { return m_path; }
    // The entries of the file: the seed line first. Empty when there is no file yet.
    QList<QJsonObject> read() const;
    // Appends one entry as a line, written through at once.
    void append(const QJsonObject &entry) const;

    // A value drawn by the backend: while a recorded segment is replayed, the next value it drew;
    // otherwise `fresh()`. Every value drawn inside a segment is kept for that segment's entry.
    QString draw(const std::function<QString()> &fresh);
    // Starts a segment of draws, to be replayed from `recorded` (none: drawn fresh).
    void begin(const QJsonArray &recorded = {});
    // Ends the segment; the values drawn in it.
    QJsonArray end();
    bool inSegment() const { return m_open; }

    // The journal the backend draws from now; none when no state file is kept.
    static SampleJournal *current();
    static void setCurrent(SampleJournal *journal);

private:
    QString m_path;
    bool m_open = false;
    QStringList m_replay;
    qsizetype m_next = 0;
    QJsonArray m_drawn;
};

} // namespace nestova::sample

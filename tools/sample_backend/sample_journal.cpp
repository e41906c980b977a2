/*
 * Reads and appends a file of one JSON object per line, and hands out drawn values from a recorded
 * list or a fresh source. begin() loads the recorded values and opens a segment, draw() steps
 * through them and collects what it returns, and end() gives back the collection and clears the
 * replay. A pointer shared by the process names the journal in use; whoever sets it keeps the
 * journal alive.
 */
#include "tools/sample_backend/sample_journal.h"

#include <QFile>
#include <QJsonDocument>
#include <QtDebug>

namespace nestova::sample {

namespace {

SampleJournal *g_current = nullptr;

} // namespace

SampleJournal::SampleJournal(QString path) : m_path(std::move(path)) {}

QList<QJsonObject> SampleJournal::read() const
{
    QList<QJsonObject> entries;
    QFile file(m_path);
    // A missing file and one that cannot be opened both read as an empty journal.
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty())
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (!document.isObject()) {
            // A line cut short by a crash ends the journal there.
            qWarning().noquote() << "sample backend: the state file" << m_path << "ends in an unreadable line; the rest is skipped";
            break;
        }
        entries.append(document.object());
    }
    return entries;
}

void SampleJournal::append(const QJsonObject &entry) const
{
    QFile file(m_path);
    if (!file.open(QIODevice::Append | QIODevice::WriteOnly)) {
        qWarning().noquote() << "sample backend: cannot write the state file" << m_path;
        return;
    }
    file.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
    file.flush();
}

QString SampleJournal::draw(const std::function<QString()> &fresh)
{
    // Once the recorded values run out, drawing goes on with fresh ones: with two recorded, the
    // third draw calls fresh().
    QString value = m_next < m_replay.size() ? m_replay.at(m_next++) : fresh();
    if (m_open)
        m_drawn.append(value);
    return value;
}

void SampleJournal::begin(const QJsonArray &recorded)
{
    m_open = true;
    m_drawn = QJsonArray();
    m_replay.clear();
    for (const QJsonValue &value : recorded)
        m_replay.append(value.toString());
    m_next = 0;
}

QJsonArray SampleJournal::end()
{
    // Recorded values left over mean the replay took another path than the recorded run.
    if (m_next < m_replay.size())
        qWarning("sample backend: a replayed change drew fewer values than when it was made");
    m_open = false;
    m_replay.clear();
    m_next = 0;
    // Hands the list over and leaves an empty one behind for the next segment.
    return std::exchange(m_drawn, QJsonArray());
}

SampleJournal *SampleJournal::current()
{
    return g_current;
}

void SampleJournal::setCurrent(SampleJournal *journal)
{
    g_current = journal;
}

} // namespace nestova::sample

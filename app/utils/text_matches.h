#pragma once

#include <QList>
#include <QString>

namespace nestova {

// Where `query` occurs in `content`, compared case-insensitively one UTF-16 unit at a time (each
// unit lower-cased on its own, so that every position is a position in `content` as shown).
// Occurrences do not overlap: the scan goes on after the end of each one. An empty query has none.
QList<qsizetype> findTextMatches(const QString &content, const QString &query);

// The same, counting only.
qsizetype countTextMatches(const QString &content, const QString &query);

} // namespace nestova

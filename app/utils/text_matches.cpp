#include "app/utils/text_matches.h"

namespace nestova {

namespace {

// Lower case unit by unit: QString::toLower may change the length (İ becomes two units), which
// would move every later position.
QString lowerUnits(const QString &text)
{
    QString lowered(text.size(), Qt::Uninitialized);
    const QChar *from = text.constData();
    QChar *to = lowered.data();
    for (qsizetype i = 0; i < text.size(); ++i)
        to[i] = from[i].toLower();
    return lowered;
}

} // namespace

QList<qsizetype> findTextMatches(const QString &content, const QString &query)
{
    QList<qsizetype> positions;
    if (query.isEmpty() || content.size() < query.size())
        return positions;
    const QString haystack = lowerUnits(content);
    const QString needle = lowerUnits(query);
    qsizetype at = haystack.indexOf(needle, 0, Qt::CaseSensitive);
    while (at >= 0) {
        positions.append(at);
        at = haystack.indexOf(needle, at + needle.size(), Qt::CaseSensitive);
    }
    return positions;
}

qsizetype countTextMatches(const QString &content, const QString &query) { return findTextMatches(content, query).size(); }

} // namespace nestova

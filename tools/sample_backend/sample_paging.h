#pragma once

// How every paged list of the sample backend cuts its pages. Not part of its interface.

#include <QJsonObject>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace nestova::sample {

// The rows of a list that one page holds: [begin, end).
struct PageSpan {
    qsizetype begin = 0;
    qsizetype end = 0;
    // Rows remain past the page: after it for a page read forwards, before it for one read backwards.
    bool hasMore = false;
};

// Up to `size` rows from `from` on, of a list of `total` rows (from 0 when `from` is negative).
PageSpan pageFrom(qsizetype total, qsizetype from, qsizetype size);
// The page number `page` (from 1) of pages of `size` rows.
PageSpan pageNumber(qsizetype total, qsizetype page, qsizetype size);
// Up to `size` rows that end just before `end`: a list kept oldest first, read a page back at a time.
PageSpan pageBefore(qsizetype total, qsizetype end, qsizetype size);

// The position of the row a cursor names: the last whose key is `cursor`; none when there is no
// cursor or no row has it.
template<class Rows, class KeyOf>
std::optional<qsizetype> cursorRow(const Rows &rows, const QString &cursor, KeyOf keyOf)
{
    std::optional<qsizetype> found;
    if (cursor.isEmpty())
        return found;
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (keyOf(rows[i]) == cursor)
            found = i;
    return found;
}

// The key of a record row: its "id".
inline QString rowId(const QJsonObject &row)
{
    return row.value(QStringLiteral("id")).toString();
}

} // namespace nestova::sample

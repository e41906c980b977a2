#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QtGlobal>
#include <iterator>
#include <utility>

#include "app/utils/whole_number.h"

namespace nestova {

// The values a PagedLoader's pages carry when a screen reads them into a type of its own (a
// store, a market item): the fetch files each value and hands the loader a row that names it;
// the screen reads the values the loader's items name back, in their order. Values filed by an
// answer the loader dropped are forgotten on the next read.
template<class T>
class PagedRows {
public:
    // Files `values` and gives the rows that name them, in order.
    QList<QJsonObject> file(QList<T> values)
    {
        QList<QJsonObject> rows;
        rows.reserve(values.size());
        for (T &value : values) {
            const qint64 key = ++m_lastKey;
            m_values.insert(key, std::move(value));
            rows.append(QJsonObject{{keyName(), double(key)}});
        }
        return rows;
    }

    // The values `rows` name, in order; every value no row names any more is forgotten.
    QList<T> read(const QList<QJsonObject> &rows)
    {
        QList<T> values;
        values.reserve(rows.size());
        QSet<qint64> named;
        for (const QJsonObject &row : rows) {
            const qint64 key = wholeNumber<qint64>(row.value(keyName()).toDouble());
            named.insert(key);
            const auto found = m_values.constFind(key);
            if (found != m_values.cend())
                values.append(*found);
        }
        for (auto it = m_values.begin(); it != m_values.end();)
            it = named.contains(it.key()) ? std::next(it) : m_values.erase(it);
        return values;
    }

private:
    static QString keyName() { return QStringLiteral("row"); }

    QHash<qint64, T> m_values;
    qint64 m_lastKey = 0;
};

} // namespace nestova
